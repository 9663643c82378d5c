// The top-callers ranking: one pass over USERS.BBS with one record in memory,
// each listed user placed into the 15 slots by insertion, and its screen.
#include "dorvane/screens/top_callers.h"

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"

namespace dorvane {

std::array<TopCallerSlot, kTopCallerSlots> TopCallersTable;

namespace {

constexpr std::uint8_t kSeparators[] = {1, 8, 43, 71, 78};
constexpr ListFrame kFrame{texts::kTopCallersHeader, kSeparators};

constexpr std::uint8_t kRankColour = 12;         // light red
constexpr std::uint8_t kRedrawnRank = 140;       // shows as 12
constexpr std::uint8_t kPleaseWaitColour = 137;  // shows as 9
constexpr std::uint8_t kRankColumn = 4;

constexpr FieldPlace kNamePlace{9, 10};      // light green
constexpr FieldPlace kLocationPlace{44, 9};  // light blue
constexpr FieldPlace kCallsPlace{72, 11};    // light cyan

std::uint8_t SlotRow(int slot) {
  return static_cast<std::uint8_t>(kFirstListRow + slot - 1);
}

}  // namespace

bool InsertTopCaller(int k) {
  const UsersRecord& user = UsersBuffer;
  if (user.Calls <= TopCallersTable[k - 1].Calls) return true;
  for (int j = kTopCallerSlots - 1; j >= k; --j) TopCallersTable[j] = TopCallersTable[j - 1];
  TopCallerSlot& slot = TopCallersTable[k - 1];
  slot.Calls = user.Calls;
  slot.ShownName = (UseRealNames ? user.Name.view() : user.Handle.view());
  slot.Location = user.Location.view();
  return false;
}

void ScanTopCallers() {
  ClearTopCallers();
  OpenUsersFile();
  while (!BoardFileAtEnd()) {
    ReadUsersRecord();
    if (!IsListedUser(UsersBuffer)) continue;
    for (int k = 1; k <= kTopCallerSlots && InsertTopCaller(k); ++k) {
    }
  }
  CloseBoardFile();
}

void ShowTopCallers() {
  AnsiColor(7, 0);
  ClearRows(1, 23);
  DrawTitleBar();
  DrawListFrame(kFrame);
  for (int rank = 1; rank <= kTopCallerSlots; ++rank) {
    AnsiColor(kRankColour, 0);
    AnsiGotoXY(kRankColumn, SlotRow(rank));
    SendStr(IntToStr(rank));
  }
  AnsiColor(kRedrawnRank, 0);
  AnsiGotoXY(kRankColumn, SlotRow(1));
  SendStr("1");
  AnsiColor(kPleaseWaitColour, 0);
  AnsiGotoXY(35, kPromptRow);
  SendStr(texts::kPleaseWait);

  ScanTopCallers();

  for (int s = 1; s <= kTopCallerSlots; ++s) {
    const TopCallerSlot& slot = TopCallersTable[s - 1];
    DrawFieldPlaceFirst(kNamePlace, SlotRow(s), slot.ShownName);
    DrawFieldPlaceFirst(kLocationPlace, SlotRow(s), slot.Location);
    DrawFieldPlaceFirst(kCallsPlace, SlotRow(s), IntToStr(slot.Calls));
  }
  // Still light cyan from the last count; covers ">Bitte warten<" whole.
  AnsiGotoXY(27, kPromptRow);
  SendStr(texts::kPressAnyKey);
  GetKey();
  DrawMainFrame();
  DrawMenu(0);
}

void ClearTopCallers() {
  TopCallersTable.fill(TopCallerSlot{});
}

}  // namespace dorvane
