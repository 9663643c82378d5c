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

constexpr std::uint8_t kSeparators[] = {1, 8, 43, 71, 78};
ListFrame Frame() {
  return {texts::Texts().top_callers_header, kSeparators};
}

constexpr std::uint8_t kRankColour = pc::kLightRed;
// Rank 1 is drawn again, and ">Bitte warten<" written, in colours with bit 7
// set as well; the colour sequence looks only at bright or not and the
// colour modulo 8, so they show as light red and light blue.
constexpr std::uint8_t kRedrawnRank = pc::kBlinkBit | pc::kLightRed;
constexpr std::uint8_t kPleaseWaitColour = pc::kBlinkBit | pc::kLightBlue;
constexpr std::uint8_t kRankColumn = 4;
constexpr std::uint8_t kPleaseWaitColumn = 35;

constexpr FieldPlace kNamePlace{9, pc::kLightGreen};
constexpr FieldPlace kLocationPlace{44, pc::kLightBlue};
constexpr FieldPlace kCallsPlace{72, pc::kLightCyan};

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
  OpenListScreen(Frame());
  for (int rank = 1; rank <= kTopCallerSlots; ++rank) {
    AnsiColor(kRankColour, pc::kBlack);
    AnsiGotoXY(kRankColumn, SlotRow(rank));
    SendStr(IntToStr(rank));
  }
  AnsiColor(kRedrawnRank, pc::kBlack);
  AnsiGotoXY(kRankColumn, SlotRow(1));
  SendStr("1");
  AnsiColor(kPleaseWaitColour, pc::kBlack);
  AnsiGotoXY(kPleaseWaitColumn, kPromptRow);
  SendStr(texts::Texts().please_wait);

  ScanTopCallers();

  for (int s = 1; s <= kTopCallerSlots; ++s) {
    const TopCallerSlot& slot = TopCallersTable[s - 1];
    DrawFieldPlaceFirst(kNamePlace, SlotRow(s), slot.ShownName);
    DrawFieldPlaceFirst(kLocationPlace, SlotRow(s), slot.Location);
    DrawFieldPlaceFirst(kCallsPlace, SlotRow(s), IntToStr(slot.Calls));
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
