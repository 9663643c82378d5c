// The top-callers ranking: one pass over USERS.BBS with one record in memory,
// each listed user with more calls than the last slot placed into the 15
// slots by insertion, and its screen.
#include "dorvane/screens/top_callers.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/run.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"

namespace dorvane {

std::array<TopCallerSlot, kTopCallerSlots> TopCallersTable;

namespace {

// The list's columns, left to right, in the order of Column: each one's
// width, its field's place and colour, and its heading in both languages.
enum Column : std::size_t { kRank, kName, kLocation, kCalls, kColumnCount };
constexpr ListColumn kColumns[kColumnCount] = {
    // width, indent, colour, German heading, English heading
    {6, 2, pc::kLightRed, "  Nr", "  No"},
    {34, 0, pc::kLightGreen, "           Name", "           Name"},
    {27, 0, pc::kLightBlue, "           Ort", "         Location"},
    {6, 0, pc::kLightCyan, "Anrufe", "Calls"},
};
constexpr ListLayout kLayout{kColumns};

// Rank 1 is drawn again, and ">Bitte warten<" written, in colours with bit 7
// set as well; the colour sequence looks only at bright or not and the
// colour modulo 8, so they show as light red and light blue.
constexpr std::uint8_t kRedrawnRank = pc::kBlinkBit | pc::kLightRed;
constexpr std::uint8_t kPleaseWaitColour = pc::kBlinkBit | pc::kLightBlue;
static_assert(kLayout.Place(kRank).colour == pc::kLightRed, "the redrawn rank looks as before");
constexpr std::uint8_t kPleaseWaitColumn = 35;

std::uint8_t SlotRow(int slot) {
  return static_cast<std::uint8_t>(kFirstListRow + slot - 1);
}

}  // namespace

bool InsertTopCaller(int k) {
  const UsersRecord& user = Buffers.Users;
  if (user.Calls <= TopCallersTable[k - 1].Calls) return true;
  for (int j = kTopCallerSlots - 1; j >= k; --j) TopCallersTable[j] = TopCallersTable[j - 1];
  TopCallerSlot& slot = TopCallersTable[k - 1];
  slot.Calls = user.Calls;
  slot.ShownName = (Door.UseRealNames ? user.Name.view() : user.Handle.view());
  slot.Location = user.Location.view();
  return false;
}

void ScanTopCallers() {
  ClearTopCallers();
  OpenUsersFile();
  while (!BoardFileAtEnd()) {
    // Each user is tested where it lies, a buffer's worth at a time; only the
    // ones the ranking takes are decoded into the record buffer.
    const std::span<const std::uint8_t> records = NextUsersRecords();
    for (std::size_t at = 0; at < records.size(); at += kUsersRecordSize) {
      const auto bytes = records.subspan(at).first<kUsersRecordSize>();
      const UsersTest user = UsersTestOf(bytes);
      if (!IsListedUser(user)) continue;
      // The slots never rise from first to last: a user with no more calls
      // than the last slot would be passed over by every one of them.
      if (user.Calls <= TopCallersTable.back().Calls) continue;
      DecodeUsersRecord(bytes, Buffers.Users);
      for (int k = 1; k <= kTopCallerSlots && InsertTopCaller(k); ++k) {
      }
    }
  }
  CloseBoardFile();
}

void ShowTopCallers() {
  OpenListScreen(kLayout);
  constexpr FieldPlace kRankPlace = kLayout.Place(kRank);
  for (int rank = 1; rank <= kTopCallerSlots; ++rank) {
    AnsiColor(kRankPlace.colour, pc::kBlack);
    AnsiGotoXY(kRankPlace.column, SlotRow(rank));
    SendStr(IntToStr(rank));
  }
  AnsiColor(kRedrawnRank, pc::kBlack);
  AnsiGotoXY(kRankPlace.column, SlotRow(1));
  SendStr("1");
  AnsiColor(kPleaseWaitColour, pc::kBlack);
  AnsiGotoXY(kPleaseWaitColumn, kPromptRow);
  SendStr(texts::Texts().please_wait);

  ScanTopCallers();

  for (int s = 1; s <= kTopCallerSlots; ++s) {
    const TopCallerSlot& slot = TopCallersTable[s - 1];
    DrawFieldPlaceFirst(kLayout.Place(kName), SlotRow(s), slot.ShownName);
    DrawFieldPlaceFirst(kLayout.Place(kLocation), SlotRow(s), slot.Location);
    DrawFieldPlaceFirst(kLayout.Place(kCalls), SlotRow(s), IntToStr(slot.Calls));
  }
  // Still light cyan from the last count; covers ">Bitte warten<" whole.
  DrawPressAnyKey();
  GetKey();
  ReturnToHomeScreen();
}

void ClearTopCallers() {
  TopCallersTable.fill(TopCallerSlot{});
}

}  // namespace dorvane
