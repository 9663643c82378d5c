// Drawing the frame of the three list screens.
#include "dorvane/screens/list_frame.h"

#include "dorvane/screens/texts.h"
#include "dorvane/term/output.h"

namespace dorvane {

void DrawFieldPlaceFirst(const FieldPlace& place, std::uint8_t row, std::string_view text) {
  AnsiGotoXY(place.column, row);
  AnsiColor(place.colour, 0);
  SendStr(text);
}

void DrawFieldColourFirst(const FieldPlace& place, std::uint8_t row, std::string_view text) {
  AnsiColor(place.colour, 0);
  AnsiGotoXY(place.column, row);
  SendStr(text);
}

Text Repeated(char byte, std::size_t count) {
  Text text;
  for (std::size_t i = 0; i < count; ++i) text.Append(std::string_view(&byte, 1));
  return text;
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

void DrawListFrame(const ListFrame& frame) {
  const Text rule = FrameLine(frame.separators, texts::kCross, texts::kHorizontal);
  const Text body = FrameLine(frame.separators, texts::kVertical, ' ');
  AnsiGotoXY(1, 3);
  SendStr(frame.header);
  AnsiGotoXY(1, 4);
  SendStr(rule);
  for (std::uint8_t row = kFirstListRow; row < kFirstListRow + kListRows; ++row) {
    AnsiGotoXY(1, row);
    SendStr(body);
  }
  AnsiGotoXY(1, 20);
  SendStr(rule);
  AnsiGotoXY(1, 21);
  SendStr(FrameLine(frame.separators, texts::kBar, ' '));
  AnsiGotoXY(1, kPromptRow);
  SendStr(FrameLine(frame.separators, texts::kDot, ' '));
}

}  // namespace dorvane
