// What the three list screens share: the frame of a header row, rules, 15
// body rows and two footer rows, built from the list's separator columns;
// the placing of a field; and how a list opens and is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

struct ListFrame {
  std::string_view header;                   // row 3, as it stands
  std::span<const std::uint8_t> separators;  // 1-based columns, the last one ends the line
};

// The first and last rows of the list body: one row per slot or listed user.
inline constexpr std::uint8_t kFirstListRow = 5;
inline constexpr std::uint8_t kListRows = 15;
// The footer row that holds the prompts.
inline constexpr std::uint8_t kPromptRow = 22;

// Where and in which colour (on black) a field of a list row is drawn.
struct FieldPlace {
  std::uint8_t column;
  std::uint8_t colour;
};
// A field as a cursor placement, then its colour, then its text (the top
// callers and the caller list)...
void DrawFieldPlaceFirst(const FieldPlace& place, std::uint8_t row, std::string_view text);
// ... or as its colour first, then the placement and the text (the last callers).
void DrawFieldColourFirst(const FieldPlace& place, std::uint8_t row, std::string_view text);

// One line of the frame: `separator` at the separator columns, `fill` between.
Text FrameLine(std::span<const std::uint8_t> separators, char separator, char fill);
// Rows 3 to 22 at column 1, each as one cursor placement and one text, in
// the colour that is current.
void DrawListFrame(const ListFrame& frame);

// A list screen begins: rows 1 to 23 cleared in light grey on black, the
// title bar, and the frame.
void OpenListScreen(const ListFrame& frame);
// ">drücke irgendeine Taste<" on the prompt row, in the colour that is current.
void DrawPressAnyKey();
// A list screen ends: the home screen again, with the highlight where it was.
void ReturnToHomeScreen();

}  // namespace dorvane
