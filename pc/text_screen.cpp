// The text page and the video BIOS services that act on it.
#include "pc/text_screen.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// The page as the PC shows it after power-on: mode 3, blank in light grey on black.
TextScreen PowerOnScreen() {
  TextScreen s;
  s.Fill(0, 0, kColumns - 1, kRows - 1, kDefaultAttribute);
  return s;
}
TextScreen g_screen = PowerOnScreen();

}  // namespace

void TextScreen::Fill(int left0, int top0, int right0, int bottom0, std::uint8_t attr) {
  for (int row = top0; row <= bottom0; ++row)
    for (int column = left0; column <= right0; ++column) {
      Char(column, row) = ' ';
      Attr(column, row) = attr;
    }
}

// Each row is 160 bytes. For rows 0 to 24, 24 * 160 = 3840 bytes move from offset 160 to 0. Needs
// top0 <= bottom0: a negative difference would become a huge size.
void TextScreen::ScrollUp(int top0, int bottom0, std::uint8_t attr) {
  const std::size_t row_bytes = kColumns * 2;
  // Source and destination overlap when more than one row moves, hence memmove rather than memcpy.
  std::memmove(&page[top0 * row_bytes], &page[(top0 + 1) * row_bytes],
               static_cast<std::size_t>(bottom0 - top0) * row_bytes);
  Fill(0, bottom0, kColumns - 1, bottom0, attr);
}

void ResetTextScreen() {
  // Assigned in place, so references obtained from Screen() stay valid.
  g_screen = PowerOnScreen();
}

TextScreen& Screen() {
  return g_screen;
}

void SetVideoMode3() {
  g_screen.video_mode = 3;
  g_screen.Fill(0, 0, kColumns - 1, kRows - 1, kDefaultAttribute);
  g_screen.cursor_column = 0;
  g_screen.cursor_row = 0;
  g_screen.cursor_shape = kDefaultCursorShape;
}

std::uint16_t GetCursorShape() {
  return g_screen.cursor_shape;
}
void SetCursorShape(std::uint16_t shape) {
  g_screen.cursor_shape = shape;
}

void CopyToVideoMemory(const std::uint8_t* bytes, std::size_t count) {
  // Bytes past the 4000 of the page are dropped; a shorter copy leaves the remaining cells as they
  // were.
  std::memcpy(g_screen.page.data(), bytes, std::min(count, kPageBytes));
}

std::uint8_t CharAt(int column, int row) {
  // Column 80, row 25 becomes cell (79, 24), byte (24 * 80 + 79) * 2 = 3998.
  return g_screen.Char(column - 1, row - 1);
}
std::uint8_t AttrAt(int column, int row) {
  return g_screen.Attr(column - 1, row - 1);
}

std::string RowText(int row) {
  // Always 80 bytes, with trailing blanks kept.
  std::string text(kColumns, ' ');
  for (int column = 0; column < kColumns; ++column)
    text[column] = static_cast<char>(g_screen.Char(column, row - 1));
  return text;
}

}  // namespace pc
