// Which CP437 byte a glyph of the picture's text layer names, so that the layer
// can be written and viewed in an ordinary UTF-8 editor and still name exact bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/cp437.h"

namespace picture {

// The byte that shows `glyph` on the PC's text screen, if there is one. Control
// characters and the two blank glyphs other than 0x20 (byte 0 and the no-break
// space of 0xFF) are refused: they would hide in the layer as something that
// looks like a space but is not 0x20.
constexpr std::optional<std::uint8_t> Cp437FromUnicode(char32_t glyph) {
  if (glyph < 0x20 || glyph == U'\u00A0') return std::nullopt;
  const int byte = pc::Cp437FromUnicode(glyph);
  if (byte < 0) return std::nullopt;
  return static_cast<std::uint8_t>(byte);
}

}  // namespace picture
