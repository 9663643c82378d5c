// The caller's side of the line for tests: libvterm, a terminal emulator that
// is not ours, decodes the bytes the door sent (CP437 turned into Unicode, or
// UTF-8 as it came) on an 80x25 screen, and its cells are compared with the
// door's local screen. What the terminal answers (a cursor-position report)
// can be read back, as a caller's terminal sends it up the line.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "pc/cp437.h"
#include "pc/text_screen.h"

namespace testing_support {

// What a cell shows: its glyph and its colours as PC colour numbers.
struct ShownCell {
  char32_t glyph = U' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
};

// ANSI colour number to PC colour number (red and blue swap places).
inline constexpr std::uint8_t kAnsiToPcColour[8] = {
    0,  // black
    4,  // red
    2,  // green
    6,  // yellow -> brown
    1,  // blue
    5,  // magenta
    3,  // cyan
    7,  // white -> light grey
};

class CallerTerminal {
 public:
  // utf8 false: a terminal that takes every byte as one character, as one
  // set to a code page of single bytes does.
  explicit CallerTerminal(bool utf8 = true) : vt_(vterm_new(pc::kRows, pc::kColumns)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~CallerTerminal() { vterm_free(vt_); }
  CallerTerminal(const CallerTerminal&) = delete;
  // A blank screen in the terminal's default colours, as on connecting.
  void Reset() { vterm_screen_reset(screen_, 1); }
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Feeds CP437 bytes as the caller's terminal, set to that code page, would
  // take them: bytes below 0x80 (ESC and the sequences among them) as they
  // are, the others as their glyphs.
  void Feed(std::string_view cp437) {
    std::string utf8;
    for (char ch : cp437) {
      const auto byte = static_cast<unsigned char>(ch);
      AppendUtf8(utf8, byte < 0x80 ? char32_t{byte} : pc::kCp437ToUnicode[byte]);
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
  }
  // Feeds bytes as they are (UTF-8 to a UTF-8 terminal).
  void FeedUtf8(std::string_view utf8) { vterm_input_write(vt_, utf8.data(), utf8.size()); }

  // What the terminal has answered since the last look.
  std::string TakeAnswers() {
    std::string answers;
    char buffer[256];
    for (std::size_t n; (n = vterm_output_read(vt_, buffer, sizeof buffer)) > 0;)
      answers.append(buffer, n);
    return answers;
  }
  // The cursor, 1-based column and row.
  int CursorColumn() const { return Cursor().col + 1; }
  int CursorRow() const { return Cursor().row + 1; }

  // 1-based column and row.
  ShownCell Cell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    ShownCell shown;
    shown.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    shown.foreground = Colour(cell.fg, 7, cell.attrs.bold);
    shown.background = Colour(cell.bg, 0, false);
    return shown;
  }

 private:
  // The door sends bright foregrounds as bold with a colour of 0..7 and
  // normal ones with 2 (which vterm leaves alone), so bold adds 8.
  static std::uint8_t Colour(const VTermColor& colour, std::uint8_t fallback, bool bold) {
    std::uint8_t pc = fallback;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
      const std::uint8_t idx = colour.indexed.idx;
      pc = idx < 8 ? kAnsiToPcColour[idx] : static_cast<std::uint8_t>(kAnsiToPcColour[idx % 8] + 8);
    }
    if (bold && pc < 8) pc = static_cast<std::uint8_t>(pc + 8);
    return pc;
  }
  static void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  VTerm* vt_;
  VTermScreen* screen_;
};

// What a cell of the door's local text screen shows.
inline ShownCell LocalCell(int column, int row) {
  const std::uint8_t byte = pc::CharAt(column, row);
  const std::uint8_t attr = pc::AttrAt(column, row);
  return ShownCell{byte < 0x80 ? char32_t{byte} : pc::kCp437ToUnicode[byte],
                   static_cast<std::uint8_t>(attr & 0x0F),
                   static_cast<std::uint8_t>((attr >> 4) & 0x07)};
}

// Compares rows first..last of two screens given as cell functions: the same
// glyph and background everywhere, and the same foreground wherever a glyph
// is visible (a blank shows no foreground, and terminals differ in what an
// erase keeps of it). Returns an empty text when they agree, else the first
// cells that differ.
template <class LocalCells, class RemoteCells>
std::string CompareCells(LocalCells local_cell, RemoteCells remote_cell, int first_row,
                         int last_row) {
  std::ostringstream differences;
  int shown = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 1; column <= pc::kColumns; ++column) {
      const ShownCell local = local_cell(column, row);
      const ShownCell remote = remote_cell(column, row);
      const bool blank = local.glyph == U' ';
      if (local.glyph == remote.glyph && local.background == remote.background &&
          (blank || local.foreground == remote.foreground)) {
        continue;
      }
      if (shown++ < 8) {
        differences << "(" << column << "," << row << ") local U+" << std::hex
                    << static_cast<std::uint32_t>(local.glyph) << std::dec << " "
                    << int{local.foreground} << "/" << int{local.background} << ", caller U+"
                    << std::hex << static_cast<std::uint32_t>(remote.glyph) << std::dec << " "
                    << int{remote.foreground} << "/" << int{remote.background} << "\n";
      }
    }
  }
  if (shown > 8) differences << "... " << shown << " cells in all\n";
  return differences.str();
}

// The door's local text screen against the caller's terminal.
inline std::string CompareWithLocal(const CallerTerminal& caller, int first_row, int last_row) {
  return CompareCells(
      LocalCell, [&caller](int c, int r) { return caller.Cell(c, r); }, first_row, last_row);
}

}  // namespace testing_support
