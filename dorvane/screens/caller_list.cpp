// The full caller list: users drawn straight from the record buffer as
// USERS.BBS is read, a page prompt after every 15th, ESC to stop drawing.
#include "dorvane/screens/caller_list.h"

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"

namespace dorvane {

namespace {

constexpr std::uint8_t kSeparators[] = {1, 8, 38, 66, 72, 79};
constexpr ListFrame kFrame{texts::kCallerListHeader, kSeparators};

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kPromptColour = 10;  // light green
constexpr std::uint8_t kFrameColour = 8;    // dark grey
constexpr std::uint8_t kPromptColumn = 17;

constexpr FieldPlace kNumberPlace{2, 12};     // light red
constexpr FieldPlace kNamePlace{10, 10};      // light green
constexpr FieldPlace kLocationPlace{40, 2};   // green
constexpr FieldPlace kDownloadsPlace{67, 9};  // light blue
constexpr FieldPlace kCallsPlace{73, 1};      // blue

void DrawUser(const UsersRecord& user, std::int32_t number, std::uint8_t row) {
  DrawFieldPlaceFirst(kNumberPlace, row, IntToStr(number));
  DrawFieldPlaceFirst(kNamePlace, row, UseRealNames ? user.Name.view() : user.Handle.view());
  DrawFieldPlaceFirst(kLocationPlace, row, user.Location);
  DrawFieldPlaceFirst(kDownloadsPlace, row, IntToStr(user.Downloads));
  DrawFieldPlaceFirst(kCallsPlace, row, IntToStr(user.Calls));
}

void DrawPrompt() {
  AnsiGotoXY(kPromptColumn, kPromptRow);
  AnsiColor(kPromptColour, 0);
  SendStr(texts::kPagePrompt);
}

}  // namespace

void ShowCallerList() {
  AnsiColor(7, 0);
  ClearRows(1, 23);
  DrawTitleBar();
  DrawListFrame(kFrame);

  std::int32_t rows_used = 0;
  std::int32_t listed = 0;
  OpenUsersFile();
  while (!BoardFileAtEnd()) {
    ReadUsersRecord();
    // After ESC the file is still read to its end, without drawing.
    if (!IsListedUser(UsersBuffer) || QuitFlag != 0) continue;
    ++rows_used;
    ++listed;
    DrawUser(UsersBuffer, listed, static_cast<std::uint8_t>(kFirstListRow - 1 + rows_used));
    if (rows_used == kListRows) {
      DrawPrompt();
      AnsiColor(kFrameColour, 0);
      if (GetKey() == kEsc) QuitFlag = 1;
      DrawListFrame(kFrame);
      rows_used = 0;
    }
  }
  CloseBoardFile();

  DrawPrompt();
  if (QuitFlag == 0) GetKey();
  // The list's ESC must not end the menu.
  QuitFlag = 0;
  DrawMainFrame();
  DrawMenu(0);
}

}  // namespace dorvane
