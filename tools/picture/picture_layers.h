// Turns the picture's two readable layers (UTF-8 glyphs, colour symbols) into
// the 80x25 text page in .BIN form: character byte, attribute byte, row by row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picture {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kPictureBytes = kColumns * kRows * 2;

// The intro writes its messages on these rows, over whatever the picture holds,
// in yellow on black; the picture must leave them as blanks in that colour.
inline constexpr std::array<int, 2> kMessageRows = {23, 24};  // 1-based
inline constexpr std::uint8_t kMessageAttribute = 0x0E;
inline constexpr std::uint8_t kBlinkBit = 0x80;

struct Layer {
  std::string_view name;  // used in messages, e.g. "picture.txt"
  std::string_view text;
};

struct PictureBuild {
  std::array<std::uint8_t, kPictureBytes> bin{};
  // One line per fault, "name:line:column: what is wrong"; empty means bin is good.
  std::vector<std::string> errors;
};

// glyphs: exactly 25 lines of exactly 80 CP437 glyphs in UTF-8.
// colours: '#' comment lines, '=' legend lines binding a symbol to an
// attribute, and 25 rows of 80 symbols (the format is described in make_picture.cpp).
PictureBuild BuildPicture(const Layer& glyphs, const Layer& colours);

}  // namespace picture
