// Code page 437: the glyph of every byte as a Unicode code point, and a
// compile-time conversion of UTF-8 source text into CP437 bytes, so that the
// programs' texts stay readable in the source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/utf8.h"

namespace pc {

// Byte 0 shows as a blank on the PC screen.
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The CP437 byte of a code point: ASCII and control characters as they are,
// other glyphs looked up; -1 when code page 437 has no such glyph.
constexpr int Cp437FromUnicode(char32_t code_point) {
  if (code_point < 0x7F) return static_cast<int>(code_point);
  for (int byte = 0x7F; byte < 0x100; ++byte)
    if (kCp437ToUnicode[byte] == code_point) return byte;
  for (int byte = 1; byte < 0x20; ++byte)
    if (kCp437ToUnicode[byte] == code_point) return byte;
  return -1;
}

// The character a CP437 byte of text stands for where text leaves the PC:
// a byte below 0x80 is itself (controls stay controls), the others are
// their glyphs.
constexpr char32_t TextCodePoint(std::uint8_t byte) {
  return byte < 0x80 ? char32_t{byte} : kCp437ToUnicode[byte];
}

// A CP437 byte as UTF-8, worked out once for all 256: every glyph of the
// code page lies below U+10000, so three bytes hold it.
struct Utf8OfByte {
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t length = 0;
};
// controls_as_glyphs: the bytes below 0x20 and DEL as their glyphs (☺, ⌂),
// as the PC screen shows them; else as the text they stand for
// (TextCodePoint).
constexpr std::array<Utf8OfByte, 256> MakeUtf8OfCp437(bool controls_as_glyphs) {
  std::array<Utf8OfByte, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const bool control = b < 0x20 || b == 0x7F;
    char utf8[kUtf8MaxBytes] = {};
    const std::size_t length =
        EncodeUtf8(controls_as_glyphs && control ? kCp437ToUnicode[b] : TextCodePoint(b), utf8);
    for (std::size_t i = 0; i < length; ++i)
      table[byte].bytes[i] = static_cast<std::uint8_t>(utf8[i]);
    table[byte].length = static_cast<std::uint8_t>(length);
  }
  return table;
}
inline constexpr std::array<Utf8OfByte, 256> kUtf8OfCp437Text = MakeUtf8OfCp437(false);
inline constexpr std::array<Utf8OfByte, 256> kUtf8OfCp437Glyph = MakeUtf8OfCp437(true);

// A UTF-8 string literal converted into CP437 bytes at compile time.
template <std::size_t N>
struct Cp437Literal {
  std::array<char, N> bytes{};
  std::size_t length = 0;

  consteval Cp437Literal(const char (&utf8)[N]) {  // NOLINT: implicit for the literal operator
    Utf8Decoder decoder;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      switch (decoder.Take(static_cast<std::uint8_t>(utf8[i]))) {
        case Utf8Decoder::Result::kMore:
          continue;
        case Utf8Decoder::Result::kCharacter:
          break;
        case Utf8Decoder::Result::kInvalid:
        case Utf8Decoder::Result::kBroken:
          throw "not a UTF-8 text";
      }
      const int byte = Cp437FromUnicode(decoder.code_point());
      if (byte < 0) throw "a glyph that code page 437 does not have";
      bytes[length++] = static_cast<char>(byte);
    }
    if (decoder.InCharacter()) throw "a UTF-8 text cut inside a character";
  }
  constexpr std::string_view view() const { return {bytes.data(), length}; }
};

namespace literals {
// "drücke"_cp437 is the CP437 text d r 0x81 c k e.
template <Cp437Literal S>
constexpr std::string_view operator""_cp437() {
  return S.view();
}
}  // namespace literals

}  // namespace pc
