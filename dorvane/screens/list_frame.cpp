// Drawing the frame of the three list screens, their fields, and their way
// in from and back to the home screen.
#include "dorvane/screens/list_frame.h"

#include "dorvane/run.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/texts.h"
#include "dorvane/term/output.h"
#include "pc/colours.h"

namespace dorvane {

namespace {

// Rows of the frame around the body.
constexpr std::uint8_t kHeaderRow = 3;
constexpr std::uint8_t kUpperRuleRow = 4;
constexpr std::uint8_t kLowerRuleRow = kFirstListRow + kListRows;
constexpr std::uint8_t kBarRow = kLowerRuleRow + 1;
static_assert(kBarRow + 1 == kPromptRow);

constexpr std::uint8_t kPressAnyKeyColumn = 27;

}  // namespace

// A field's text comes from the board's files (or is a number, which holds
// no control byte): it goes out as a board's text.
void DrawFieldPlaceFirst(const FieldPlace& place, std::uint8_t row, std::string_view text) {
  AnsiGotoXY(place.column, row);
  AnsiColor(place.colour, pc::kBlack);
  SendBoardText(text);
}

void DrawFieldColourFirst(const FieldPlace& place, std::uint8_t row, std::string_view text) {
  AnsiColor(place.colour, pc::kBlack);
  AnsiGotoXY(place.column, row);
  SendBoardText(text);
}

Text FrameLine(std::span<const std::uint8_t> separators, char separator, char fill) {
  Text line;
  std::size_t next = 0;
  for (std::uint8_t column = 1; column <= separators.back(); ++column) {
    const bool at_separator = next < separators.size() && separators[next] == column;
    if (at_separator) ++next;
    line.Append(std::string_view(at_separator ? &separator : &fill, 1));
  }
  return line;
}

std::string_view ListLayout::Header() const {
  return Header(Door.Language);
}

void DrawListFrame(const ListLayout& layout) {
  const std::span<const std::uint8_t> separators = layout.Separators();
  const Text rule = FrameLine(separators, texts::kCross, texts::kHorizontal);
  const Text body = FrameLine(separators, texts::kVertical, ' ');
  AnsiGotoXY(1, kHeaderRow);
  SendStr(layout.Header());
  AnsiGotoXY(1, kUpperRuleRow);
  SendStr(rule);
  for (std::uint8_t row = kFirstListRow; row < kFirstListRow + kListRows; ++row) {
    AnsiGotoXY(1, row);
    SendStr(body);
  }
  AnsiGotoXY(1, kLowerRuleRow);
  SendStr(rule);
  AnsiGotoXY(1, kBarRow);
  SendStr(FrameLine(separators, texts::kBar, ' '));
  AnsiGotoXY(1, kPromptRow);
  SendStr(FrameLine(separators, texts::kDot, ' '));
}

void OpenListScreen(const ListLayout& layout) {
  AnsiColor(pc::kLightGrey, pc::kBlack);
  ClearRows(1, kLastScreenRow);
  DrawTitleBar();
  DrawListFrame(layout);
}

void DrawPressAnyKey() {
  AnsiGotoXY(kPressAnyKeyColumn, kPromptRow);
  SendStr(texts::Texts().press_any_key);
}

void ReturnToHomeScreen() {
  DrawMainFrame();
  DrawMenu(0);
}

}  // namespace dorvane
