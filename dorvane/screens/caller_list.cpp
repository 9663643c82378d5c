// The full caller list: users drawn straight from the record buffer as
// USERS.BBS is read, a page prompt after every 15th, ESC to stop drawing.
#include "dorvane/screens/caller_list.h"

#include "dorvane/ra/board_files.h"
#include "dorvane/ra/records.h"
#include "dorvane/run.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"

namespace dorvane {

namespace {

constexpr std::uint8_t kSeparators[] = {1, 8, 38, 66, 72, 79};
ListFrame Frame() {
  return {texts::Texts().caller_list_header, kSeparators};
}

constexpr std::uint8_t kEsc = 27;
constexpr pc::Colour kPromptColour = pc::kLightGreen;
constexpr pc::Colour kFrameColour = pc::kDarkGrey;  // the frame drawn again after a page
constexpr std::uint8_t kPromptColumn = 17;

constexpr FieldPlace kNumberPlace{2, pc::kLightRed};
constexpr FieldPlace kNamePlace{10, pc::kLightGreen};
constexpr FieldPlace kLocationPlace{40, pc::kGreen};
constexpr FieldPlace kDownloadsPlace{67, pc::kLightBlue};
constexpr FieldPlace kCallsPlace{73, pc::kBlue};

void DrawUser(const UsersRecord& user, std::int32_t number, std::uint8_t row) {
  DrawFieldPlaceFirst(kNumberPlace, row, IntToStr(number));
  DrawFieldPlaceFirst(kNamePlace, row, Door.UseRealNames ? user.Name.view() : user.Handle.view());
  DrawFieldPlaceFirst(kLocationPlace, row, user.Location);
  DrawFieldPlaceFirst(kDownloadsPlace, row, IntToStr(user.Downloads));
  DrawFieldPlaceFirst(kCallsPlace, row, IntToStr(user.Calls));
}

void DrawPrompt() {
  AnsiGotoXY(kPromptColumn, kPromptRow);
  AnsiColor(kPromptColour, pc::kBlack);
  SendStr(texts::Texts().page_prompt);
}

}  // namespace

void ShowCallerList() {
  OpenListScreen(Frame());

  std::int32_t rows_used = 0;
  std::int32_t listed = 0;
  OpenUsersFile();
  while (!BoardFileAtEnd()) {
    // After ESC the file is still read to its end, without drawing; what
    // nobody looks at any more is not decoded, and goes a buffer at a time.
    if (Menu.QuitFlag != 0) {
      (void)NextUsersRecords();
      continue;
    }
    ReadUsersRecord();
    const UsersRecord& user = Buffers.Users;
    if (!IsListedUser(user)) continue;
    ++rows_used;
    ++listed;
    DrawUser(user, listed, static_cast<std::uint8_t>(kFirstListRow - 1 + rows_used));
    if (rows_used == kListRows) {
      DrawPrompt();
      AnsiColor(kFrameColour, pc::kBlack);
      if (GetKey() == kEsc) Menu.QuitFlag = 1;
      DrawListFrame(Frame());
      rows_used = 0;
    }
  }
  CloseBoardFile();

  DrawPrompt();
  if (Menu.QuitFlag == 0) GetKey();
  // The list's ESC must not end the menu.
  Menu.QuitFlag = 0;
  ReturnToHomeScreen();
}

}  // namespace dorvane
