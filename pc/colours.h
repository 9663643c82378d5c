// The 16 colours of the PC's text mode, as an attribute's low nibble holds
// them (the background takes the first eight), and their order in ANSI's
// SGR colour numbers.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

enum Colour : std::uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// Bit 3 of a foreground brightens it; bit 7 of an attribute blinks it.
inline constexpr std::uint8_t kBright = 0x08;
inline constexpr std::uint8_t kBlinkBit = 0x80;

// PC colour numbers carry blue in bit 0 and red in bit 2, ANSI colour numbers
// the other way round; the swap is its own inverse, so one table serves both ways.
inline constexpr std::array<std::uint8_t, 8> kPcAnsiColourSwap = {
    0,  // black
    4,  // blue <-> ANSI 4
    2,  // green
    6,  // cyan <-> ANSI 6
    1,  // red <-> ANSI 1
    5,  // magenta
    3,  // brown <-> ANSI 3 yellow
    7,  // light grey <-> ANSI 7 white
};

// The attribute byte of a foreground (0..15) on a background (0..7).
constexpr std::uint8_t Attribute(std::uint8_t foreground, std::uint8_t background) {
  return static_cast<std::uint8_t>((background & 0x07) << 4 | (foreground & 0x0F));
}

}  // namespace pc
