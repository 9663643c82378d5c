// The sysop's terminal's capabilities: what it is told to do (attributes,
// colours, cursor, margins) and the strings its keys send, copied out of its
// terminfo entry when it opens, with ANSI (xterm) spellings for what the
// entry lacks. ncurses serves only as the terminfo database.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace pc {

class KeyDecoder;

// Bytes in static storage with a terminating NUL, for tiparm.
template <std::size_t N>
struct FixedBytes {
  std::array<char, N> bytes{};
  std::size_t length = 0;

  bool Append(std::string_view text) {
    if (text.size() >= N - length) return false;
    std::memcpy(bytes.data() + length, text.data(), text.size());
    length += text.size();
    bytes[length] = '\0';
    return true;
  }
  void AppendDecimal(int value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    Append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }
  void Clear() {
    length = 0;
    bytes[0] = '\0';
  }
  const char* c_str() const { return bytes.data(); }
  std::string_view view() const { return {bytes.data(), length}; }
};

using Sequence = FixedBytes<48>;

// What the terminal is told to do. A fresh value is the state of no
// terminal; Load fills it from an entry.
struct TerminalCaps {
  Sequence reset_attributes;  // sgr0
  Sequence bold;
  Sequence blink;
  Sequence hide_cursor;  // civis
  Sequence show_cursor;  // cnorm
  Sequence clear;
  Sequence autowrap_off;                  // rmam
  Sequence autowrap_on;                   // smam
  Sequence cursor_address_format;         // cup, empty: ANSI CUP
  std::array<Sequence, 16> foreground{};  // setaf; 8..15 only with 16 colours
  std::array<Sequence, 8> background{};   // setab
  bool sixteen_colours = false;
  // Auto margins without the xterm wrap delay and no way to turn them off:
  // a glyph in the bottom-right cell would scroll the screen.
  bool bottom_right_scrolls = false;
  int entry_rows = 24;
  int entry_columns = 80;

  // Reads the entry term_name (TERM when nullptr) for the terminal on fd; an
  // unknown entry gives the ANSI spellings and 8 colours. The entry's strings
  // of the extended keys go to keys.
  void Load(const char* term_name, int fd, KeyDecoder& keys);
};

// The move of the cursor to the 0-based row and column.
FixedBytes<32> CursorAddress(const TerminalCaps& caps, int row0, int column0);

}  // namespace pc
