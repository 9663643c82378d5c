// The home screen: the title bar every screen opens with, the frame with its
// shadows and the highlighted entries.
#include "dorvane/screens/home_screen.h"

#include "dorvane/screens/texts.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"

namespace dorvane {

MenuState Menu;

namespace {

using namespace pc;

// Colours of the home screen.
constexpr Colour kTitleColour = kLightCyan;  // on blue
constexpr Colour kShadowColour = kDarkGrey;  // on black
constexpr Colour kEntryColour = kWhite;      // on the entry's background
constexpr Colour kPlainEntry = kBrown;
constexpr Colour kHighlighted = kRed;
constexpr Colour kBoxColour = kWhite;          // on blue
constexpr Colour kBoxTextColour = kLightCyan;  // on blue
// Sent before the entries are drawn, although nothing is written in it.
constexpr Colour kMenuLeadColour = kYellow;

// The menu entries start in column 25 on rows 6, 8, 10 and 12, each 29 wide.
constexpr std::uint8_t kEntryColumn = 25;
constexpr std::uint8_t kEntryWidth = 29;
constexpr std::uint8_t EntryRow(int k) {
  return static_cast<std::uint8_t>(4 + 2 * k);
}

// The title bar and its shadow: 79 columns of bar, the shadow in column 80
// and on the row under it, one column to the right.
constexpr std::uint8_t kTitleRow = 1;
constexpr std::uint8_t kTitleShadowRow = 2;
constexpr std::size_t kBarWidth = 79;
constexpr std::uint8_t kShadowColumn = 80;

// The box of help, credits and greetings on rows 18 to 20, with the same
// shadow as the title bar.
constexpr std::uint8_t kBoxTopRow = 18;
constexpr std::uint8_t kBoxBottomRow = 20;
constexpr std::uint8_t kHelpColumn = 5;
constexpr std::uint8_t kCreditsColumn = 1;
constexpr std::uint8_t kGreetingsColumn = 13;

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
  AnsiGotoXY(1, kTitleRow);
  Text bar(texts::kBanner);
  bar.Append(Repeated(' ', kBarWidth - texts::kBanner.size()));
  SendStr(bar);
  AnsiColor(kShadowColour, kBlack);
  SendStr(std::string_view(&texts::kLowerHalf, 1));
  AnsiGotoXY(1, kTitleShadowRow);
  Text shadow(" ");
  shadow.Append(Repeated(texts::kUpperHalf, kBarWidth));
  SendStr(shadow);
}

void DrawMainFrame() {
  AnsiColor(kShadowColour, kBlack);
  ClearRows(1, kLastScreenRow);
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
  // The box with its shadow in column 80 and on the row under it.
  const Text box_row = Repeated(' ', kBarWidth);
  for (std::uint8_t row = kBoxTopRow; row <= kBoxBottomRow; ++row) {
    AnsiGotoXY(1, row);
    AnsiColor(kBoxColour, kBlue);
    SendStr(box_row);
    AnsiColor(kShadowColour, kBlack);
    SendStr(std::string_view(&texts::kFullBlock, 1));
  }
  AnsiGotoXY(kShadowColumn, kBoxTopRow);
  SendStr(std::string_view(&texts::kLowerHalf, 1));
  AnsiGotoXY(1, kBoxBottomRow + 1);
  Text under_box(" ");
  under_box.Append(Repeated(texts::kUpperHalf, kBarWidth));
  SendStr(under_box);

  AnsiColor(kBoxColour, kBlue);
  AnsiGotoXY(kHelpColumn, kBoxTopRow);
  SendStr(texts::Texts().help_line);
  AnsiColor(kBoxTextColour, kBlue);
  AnsiGotoXY(kCreditsColumn, kBoxTopRow + 1);
  SendStr(texts::kCreditsLine);
  AnsiGotoXY(kGreetingsColumn, kBoxTopRow + 2);
  SendStr(texts::kGreetingsLine);
}

void DrawMenu(std::int8_t step) {
  AnsiColor(kMenuLeadColour, kBlack);
  Menu.EntryBackground.fill(kPlainEntry);
  Menu.MenuChoice = NextMenuChoice(Menu.MenuChoice, step);
  if (Menu.MenuChoice >= 1 && Menu.MenuChoice <= kMenuEntryCount)
    Menu.EntryBackground[static_cast<std::size_t>(Menu.MenuChoice)] = kHighlighted;
  for (int k = 1; k <= kMenuEntryCount; ++k) {
    AnsiGotoXY(kEntryColumn, EntryRow(k));
    AnsiColor(kEntryColour, Menu.EntryBackground[static_cast<std::size_t>(k)]);
    SendStr(texts::Texts().menu_entries[static_cast<std::size_t>(k - 1)]);
  }
}

void ResetMenu() {
  Menu = MenuState{};
}

}  // namespace dorvane
