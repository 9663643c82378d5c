// The 80x25 colour text page (character and attribute per cell, row by row,
// exactly as video memory holds it), the cursor position and the cursor shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/colours.h"

namespace pc {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kPageBytes = kColumns * kRows * 2;

// Cursor shape word: start scan line in the high byte, end scan line in the low byte.
// Bit 5 of the start line switches the cursor off, as on the CRT controller.
inline constexpr std::uint16_t kDefaultCursorShape = 0x0607;  // what mode 3 sets
inline constexpr std::uint16_t kHiddenCursorShape = 0xFFFF;
inline constexpr std::uint8_t kDefaultAttribute = Attribute(kLightGrey, kBlack);

struct TextScreen {
  std::array<std::uint8_t, kPageBytes> page{};  // character, attribute, ...
  int cursor_column = 0;                        // 0-based
  int cursor_row = 0;                           // 0-based
  std::uint16_t cursor_shape = kDefaultCursorShape;
  std::uint8_t video_mode = 3;

  std::uint8_t& Char(int column0, int row0) { return page[(row0 * kColumns + column0) * 2]; }
  std::uint8_t& Attr(int column0, int row0) { return page[(row0 * kColumns + column0) * 2 + 1]; }
  std::uint8_t Char(int column0, int row0) const { return page[(row0 * kColumns + column0) * 2]; }
  std::uint8_t Attr(int column0, int row0) const {
    return page[(row0 * kColumns + column0) * 2 + 1];
  }

  // Fills the rectangle of 0-based, inclusive bounds with blanks of attribute attr.
  void Fill(int left0, int top0, int right0, int bottom0, std::uint8_t attr);
  // Moves rows top0+1..bottom0 up by one and blanks the bottom row.
  void ScrollUp(int top0, int bottom0, std::uint8_t attr);
  bool CursorVisible() const { return ((cursor_shape >> 8) & 0x20) == 0; }
};

// The one text screen of the running program.
TextScreen& Screen();
// The screen as at power-on: blank, light grey on black, mode 3, default cursor.
void ResetTextScreen();

// Video BIOS services on page 0.
void SetVideoMode3();  // clears to light grey on black, cursor home, default shape
std::uint16_t GetCursorShape();
void SetCursorShape(std::uint16_t shape);
void CopyToVideoMemory(const std::uint8_t* bytes, std::size_t count);

// Test and inspection helpers, 1-based like the programs' own coordinates.
std::uint8_t CharAt(int column, int row);
std::uint8_t AttrAt(int column, int row);
std::string RowText(int row);  // the 80 character bytes of a row

}  // namespace pc
