// The local text output over the text screen. Writing past column 80 wraps to
// the next row and a line feed on row 25 scrolls the screen, as the console does.
#include "pc/local_text.h"

#include "pc/ctrl_break.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace pc {

namespace {

// The text colour and background the output writes with.
std::uint8_t g_attr = kDefaultAttribute;

void LineFeed(TextScreen& s) {
  if (s.cursor_row == kRows - 1)
    s.ScrollUp(0, kRows - 1, g_attr);
  else
    ++s.cursor_row;
}

void Put(TextScreen& s, std::uint8_t ch) {
  switch (ch) {
    case '\r':
      s.cursor_column = 0;
      return;
    case '\n':
      LineFeed(s);
      return;
    case '\b':
      if (s.cursor_column > 0) --s.cursor_column;
      return;
    case 7:  // BEL: the console beeps; the text screen keeps nothing of it
      return;
    default:
      break;
  }
  s.Char(s.cursor_column, s.cursor_row) = ch;
  s.Attr(s.cursor_column, s.cursor_row) = g_attr;
  if (++s.cursor_column == kColumns) {
    s.cursor_column = 0;
    LineFeed(s);
  }
}

}  // namespace

void ResetLocalText() {
  g_attr = kDefaultAttribute;
}

void InitLocalText() {
  const TextScreen& s = Screen();
  g_attr = s.Attr(s.cursor_column, s.cursor_row) & 0x7F;
}

void TextColor(std::uint8_t colour) {
  g_attr = static_cast<std::uint8_t>((g_attr & 0x70) | (colour & 0x0F));
}
void TextBackground(std::uint8_t background) {
  g_attr = static_cast<std::uint8_t>((g_attr & 0x8F) | ((background & 0x07) << 4));
}
std::uint8_t TextAttr() {
  return g_attr;
}
void SetTextAttr(std::uint8_t attr) {
  g_attr = attr;
}

void ClrScr() {
  TextScreen& s = Screen();
  s.Fill(0, 0, kColumns - 1, kRows - 1, g_attr);
  s.cursor_column = 0;
  s.cursor_row = 0;
}

void ClrEol() {
  TextScreen& s = Screen();
  s.Fill(s.cursor_column, s.cursor_row, kColumns - 1, s.cursor_row, g_attr);
}

void GotoXY(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  TextScreen& s = Screen();
  s.cursor_column = column - 1;
  s.cursor_row = row - 1;
}

int WhereX() {
  return Screen().cursor_column + 1;
}
int WhereY() {
  return Screen().cursor_row + 1;
}

void Write(std::string_view text) {
  CheckBreak();
  TextScreen& s = Screen();
  for (char ch : text) Put(s, static_cast<std::uint8_t>(ch));
}

void CheckBreak() {
  if (!TakeBreak()) return;
  // The mark is down, so the marker's own write checks nothing.
  WriteLn("^C");
  Terminate(255);
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

}  // namespace pc
