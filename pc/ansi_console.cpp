// The ANSI console's executor: applies the tokenizer's events to the text screen.
#include "pc/ansi_console.h"

#include <algorithm>
#include <cstddef>

#include "pc/text_screen.h"

namespace pc {

namespace {
constexpr int kTabWidth = 8;
}  // namespace

void AnsiConsole::Write(std::string_view bytes) {
  if (observer_) observer_(bytes);
  const auto* next = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = next + bytes.size();
  while (next < end) {
    // Text between sequences goes onto the screen in one run, in the
    // rendition of the moment: most of what a screen sends is such text.
    if (state_.parser.AtGround() && *next >= 0x20) {
      const std::uint8_t attr = attribute();
      TextScreen& s = Screen();
      do {
        // The run up to the row's end goes onto it cell after cell; the
        // console wraps as soon as column 80 is written, scrolling on row 25.
        int column = s.cursor_column;
        std::uint8_t* cell = &s.Char(column, s.cursor_row);
        const auto* const row_end = next + std::min<std::ptrdiff_t>(end - next, kColumns - column);
        for (; next < row_end && *next >= 0x20; ++next, ++column, cell += 2) {
          cell[0] = *next;
          cell[1] = attr;
        }
        s.cursor_column = column;
        if (column == kColumns) {
          s.cursor_column = 0;
          LineFeed();
        }
      } while (next < end && *next >= 0x20);
      continue;
    }
    next = state_.parser.FeedUntilGround(next, end, *this);
  }
}

void AnsiConsole::PutGlyph(TextScreen& s, std::uint8_t byte, std::uint8_t attr) {
  s.Char(s.cursor_column, s.cursor_row) = byte;
  s.Attr(s.cursor_column, s.cursor_row) = attr;
  // The console wraps as soon as column 80 is written, scrolling on row 25.
  if (++s.cursor_column == kColumns) {
    s.cursor_column = 0;
    LineFeed();
  }
}

std::uint8_t AnsiConsole::attribute() const {
  const Pen& pen = state_.pen;
  std::uint8_t fg = pen.foreground;
  std::uint8_t bg = pen.background;
  if (pen.reverse) std::swap(fg, bg);
  if (pen.concealed) fg = bg;
  return static_cast<std::uint8_t>(Attribute(fg, bg) | (pen.bold ? kBright : 0) |
                                   (pen.blink ? kBlinkBit : 0));
}

void AnsiConsole::LineFeed() {
  TextScreen& s = Screen();
  if (s.cursor_row == kRows - 1)
    s.ScrollUp(0, kRows - 1, attribute());
  else
    ++s.cursor_row;
}

void AnsiConsole::Print(std::uint8_t byte) {
  PutGlyph(Screen(), byte, attribute());
}

// Not a sequence: the console shows the ESC as its glyph and goes on.
void AnsiConsole::LoneEscape(int) {
  Print(0x1B);
}

void AnsiConsole::Control(std::uint8_t byte) {
  TextScreen& s = Screen();
  switch (byte) {
    case '\r':
      s.cursor_column = 0;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (s.cursor_column > 0) --s.cursor_column;
      return;
    case '\t':
      // The console expands a tab into blanks up to the next stop.
      do Print(' ');
      while (s.cursor_column % kTabWidth != 0);
      return;
    case 7:  // BEL sounds; nothing on the screen
    case 0:  // NUL is not shown
      return;
    default:
      Print(byte);  // other control characters show their glyphs
  }
}

void AnsiConsole::Sequence(const EscapeSequence& s) {
  if (s.private_marker != 0 || s.has_intermediate) return;  // modes we do not keep
  switch (s.final_byte) {
    case 'H':
    case 'f':
      return CUP(s);
    case 'A':
      return CUU(s);
    case 'B':
      return CUD(s);
    case 'C':
      return CUF(s);
    case 'D':
      return CUB(s);
    case 'J':
      return ED(s);
    case 'K':
      return EL(s);
    case 'm':
      return SGR(s);
    case 's':
      state_.saved_column = Screen().cursor_column;
      state_.saved_row = Screen().cursor_row;
      return;
    case 'u':
      Screen().cursor_column = state_.saved_column;
      Screen().cursor_row = state_.saved_row;
      return;
    default:
      return;  // unknown sequences are dropped whole
  }
}

void AnsiConsole::CUP(const EscapeSequence& s) {
  TextScreen& screen = Screen();
  screen.cursor_row = std::min(s.Count(0), kRows) - 1;
  screen.cursor_column = std::min(s.Count(1), kColumns) - 1;
}

void AnsiConsole::CUU(const EscapeSequence& s) {
  Screen().cursor_row = std::max(0, Screen().cursor_row - s.Count(0));
}
void AnsiConsole::CUD(const EscapeSequence& s) {
  Screen().cursor_row = std::min(kRows - 1, Screen().cursor_row + s.Count(0));
}
void AnsiConsole::CUF(const EscapeSequence& s) {
  Screen().cursor_column = std::min(kColumns - 1, Screen().cursor_column + s.Count(0));
}
void AnsiConsole::CUB(const EscapeSequence& s) {
  Screen().cursor_column = std::max(0, Screen().cursor_column - s.Count(0));
}

void AnsiConsole::ED(const EscapeSequence& s) {
  TextScreen& screen = Screen();
  const std::uint8_t attr = attribute();
  const int column = screen.cursor_column;
  const int row = screen.cursor_row;
  switch (s.Param(0, 0)) {
    case 0:
      screen.Fill(column, row, kColumns - 1, row, attr);
      if (row < kRows - 1) screen.Fill(0, row + 1, kColumns - 1, kRows - 1, attr);
      return;
    case 1:
      if (row > 0) screen.Fill(0, 0, kColumns - 1, row - 1, attr);
      screen.Fill(0, row, column, row, attr);
      return;
    case 2:
      // As the DOS driver does, a full erase also homes the cursor.
      screen.Fill(0, 0, kColumns - 1, kRows - 1, attr);
      screen.cursor_column = 0;
      screen.cursor_row = 0;
      return;
    default:
      return;
  }
}

void AnsiConsole::EL(const EscapeSequence& s) {
  TextScreen& screen = Screen();
  const std::uint8_t attr = attribute();
  const int column = screen.cursor_column;
  const int row = screen.cursor_row;
  switch (s.Param(0, 0)) {
    case 0:
      return screen.Fill(column, row, kColumns - 1, row, attr);
    case 1:
      return screen.Fill(0, row, column, row, attr);
    case 2:
      return screen.Fill(0, row, kColumns - 1, row, attr);
    default:
      return;
  }
}

void AnsiConsole::SGR(const EscapeSequence& s) {
  const int count = std::max(s.count, 1);  // ESC [ m is ESC [ 0 m
  for (int i = 0; i < count; ++i) {
    const int p = s.Param(i, 0);
    Pen& pen = state_.pen;
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 8) {
      pen.concealed = true;
    } else if (p >= 30 && p <= 37) {
      pen.foreground = kPcAnsiColourSwap[p - 30];
    } else if (p >= 40 && p <= 47) {
      pen.background = kPcAnsiColourSwap[p - 40];
    }
    // Anything else (2 among them) is not something the DOS driver knows.
  }
}

AnsiConsole& ConOut() {
  static AnsiConsole console;
  return console;
}

}  // namespace pc
