// The home screen and the main menu: the title bar every screen opens with,
// the frame with its shadows, the highlighted entries and the key loop.
#include "dorvane/screens/menu.h"

#include "dorvane/screens/caller_list.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/list_frame.h"
#include "dorvane/screens/texts.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"

namespace dorvane {

std::int8_t MenuChoice = 0;
std::uint8_t QuitFlag = 0;

namespace {

// Colours of the home screen.
constexpr std::uint8_t kTitleColour = 11;    // light cyan on blue
constexpr std::uint8_t kShadowColour = 8;    // dark grey on black
constexpr std::uint8_t kEntryColour = 15;    // white on the entry's background
constexpr std::uint8_t kPlainEntry = 6;      // brown
constexpr std::uint8_t kHighlighted = 4;     // red
constexpr std::uint8_t kBoxColour = 15;      // white on blue
constexpr std::uint8_t kBoxTextColour = 11;  // light cyan on blue
constexpr std::uint8_t kBlue = 1;
constexpr std::uint8_t kBlack = 0;

// The menu entries start in column 25 on rows 6, 8, 10 and 12, each 29 wide.
constexpr std::uint8_t kEntryColumn = 25;
constexpr std::uint8_t kEntryWidth = 29;
constexpr std::uint8_t EntryRow(int k) {
  return static_cast<std::uint8_t>(4 + 2 * k);
}

// Keys of the menu, after upper-casing. The local cursor keys arrive as 0
// and then their scan code, which is the code of "H" or "P".
constexpr std::uint8_t kKeyUp = '8';
constexpr std::uint8_t kKeyUpLetter = 'H';  // also the scan code of cursor-up
constexpr std::uint8_t kKeyDown = '2';
constexpr std::uint8_t kKeyDownLetter = 'P';  // also the scan code of cursor-down
constexpr std::uint8_t kKeyEnter = 13;

// Rebuilt on every DrawMenu: index 1..4 is the entry's background.
std::uint8_t EntryBackground[kMenuEntryCount + 1] = {};

std::uint8_t UpperCase(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

void StartEntry() {
  switch (MenuChoice) {
    case 1:
      ShowLastCallers();
      return;
    case 2:
      ShowTopCallers();
      return;
    case 3:
      ShowCallerList();
      return;
    case 4:
      QuitFlag = 1;
      return;
    default:
      return;
  }
}

}  // namespace

std::int8_t NextMenuChoice(std::int8_t choice, std::int8_t step) {
  const int n = choice + step;
  if (n >= 1 && n <= kMenuEntryCount) return static_cast<std::int8_t>(n);
  if (n == kMenuEntryCount + 1) return 1;
  if (n == 0) return kMenuEntryCount;
  return choice;
}

void DrawTitleBar() {
  AnsiColor(kTitleColour, kBlue);
  AnsiGotoXY(1, 1);
  Text bar(texts::kBanner);
  bar.Append(Repeated(' ', 79 - texts::kBanner.size()));
  SendStr(bar);
  AnsiColor(kShadowColour, kBlack);
  SendStr(std::string_view(&texts::kLowerHalf, 1));
  AnsiGotoXY(1, 2);
  Text shadow(" ");
  shadow.Append(Repeated(texts::kUpperHalf, 79));
  SendStr(shadow);
}

void DrawMainFrame() {
  AnsiColor(kShadowColour, kBlack);
  ClearRows(1, 23);
  DrawTitleBar();
  // The shadows of the four entries: a half block beside the top row and a
  // row of upper halves under the entry, shifted one column right.
  const Text under_entry = Repeated(texts::kUpperHalf, kEntryWidth);
  for (int k = 1; k <= kMenuEntryCount; ++k) {
    AnsiGotoXY(kEntryColumn + 1, static_cast<std::uint8_t>(EntryRow(k) + 1));
    SendStr(under_entry);
  }
  for (int k = 1; k <= kMenuEntryCount; ++k) {
    AnsiGotoXY(kEntryColumn + kEntryWidth, EntryRow(k));
    SendStr(std::string_view(&texts::kLowerHalf, 1));
  }
  // The box on rows 18 to 20 with its shadow in column 80 and on row 21.
  const Text box_row = Repeated(' ', 79);
  for (std::uint8_t row = 18; row <= 20; ++row) {
    AnsiGotoXY(1, row);
    AnsiColor(kBoxColour, kBlue);
    SendStr(box_row);
    AnsiColor(kShadowColour, kBlack);
    SendStr(std::string_view(&texts::kFullBlock, 1));
  }
  AnsiGotoXY(80, 18);
  SendStr(std::string_view(&texts::kLowerHalf, 1));
  AnsiGotoXY(1, 21);
  Text under_box(" ");
  under_box.Append(Repeated(texts::kUpperHalf, 79));
  SendStr(under_box);

  AnsiColor(kBoxColour, kBlue);
  AnsiGotoXY(5, 18);
  SendStr(texts::kHelpLine);
  AnsiColor(kBoxTextColour, kBlue);
  AnsiGotoXY(1, 19);
  SendStr(texts::kCreditsLine);
  AnsiGotoXY(13, 20);
  SendStr(texts::kGreetingsLine);
}

void DrawMenu(std::int8_t step) {
  // Sent although nothing is written in it.
  AnsiColor(14, kBlack);
  for (std::uint8_t& background : EntryBackground) background = kPlainEntry;
  MenuChoice = NextMenuChoice(MenuChoice, step);
  if (MenuChoice >= 1 && MenuChoice <= kMenuEntryCount) EntryBackground[MenuChoice] = kHighlighted;
  for (int k = 1; k <= kMenuEntryCount; ++k) {
    AnsiGotoXY(kEntryColumn, EntryRow(k));
    AnsiColor(kEntryColour, EntryBackground[k]);
    SendStr(texts::kMenuEntries[k - 1]);
  }
}

void RunMenu() {
  DrawMenu(+1);
  do {
    switch (UpperCase(GetKey())) {
      case kKeyUp:
      case kKeyUpLetter:
        DrawMenu(-1);
        break;
      case kKeyDown:
      case kKeyDownLetter:
        DrawMenu(+1);
        break;
      case kKeyEnter:
        StartEntry();
        break;
      default:
        break;  // ESC too: the menu is left only through its last entry
    }
  } while (QuitFlag == 0);
  QuitFlag = 0;
}

void ResetMenu() {
  MenuChoice = 0;
  QuitFlag = 0;
  for (std::uint8_t& background : EntryBackground) background = 0;
}

}  // namespace dorvane
