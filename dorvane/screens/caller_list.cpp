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

// The list's columns, left to right, in the order of Column: each one's
// width, its field's place and colour, and its heading in both languages.
enum Column : std::size_t { kNumber, kName, kLocation, kDownloads, kCalls, kColumnCount };
constexpr ListColumn kColumns[kColumnCount] = {
    // width, indent, colour, German heading, English heading
    {6, 0, pc::kLightRed, "  Nr", "  No"},
    {29, 1, pc::kLightGreen, "           Name", "           Name"},
    {27, 1, pc::kGreen, "           Ort", "         Location"},
    {5, 0, pc::kLightBlue, "DwnLo", "Downl"},
    {6, 0, pc::kBlue, "Anrufe", "Calls"},
};
constexpr ListLayout kLayout{kColumns};

constexpr std::uint8_t kEsc = 27;
constexpr pc::Colour kPromptColour = pc::kLightGreen;
constexpr pc::Colour kFrameColour = pc::kDarkGrey;  // the frame drawn again after a page
constexpr std::uint8_t kPromptColumn = 17;

void DrawUser(const UsersRecord& user, std::int32_t number, std::uint8_t row) {
  const auto draw = [row](Column column, std::string_view text) {
    DrawFieldPlaceFirst(kLayout.Place(column), row, text);
  };
  draw(kNumber, IntToStr(number));
  draw(kName, Door.UseRealNames ? user.Name.view() : user.Handle.view());
  draw(kLocation, user.Location);
  draw(kDownloads, IntToStr(user.Downloads));
  draw(kCalls, IntToStr(user.Calls));
}

void DrawPrompt() {
  AnsiGotoXY(kPromptColumn, kPromptRow);
  AnsiColor(kPromptColour, pc::kBlack);
  SendStr(texts::Texts().page_prompt);
}

}  // namespace

void ShowCallerList() {
  OpenListScreen(kLayout);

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
      DrawListFrame(kLayout);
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
