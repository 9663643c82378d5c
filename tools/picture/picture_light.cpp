/*
 * Measures the mean brightness of a run of cells in one row of a text page. RowLight splits each
 * cell's attribute into two colours, takes the halves' shares from GlyphCoverage, and weights each
 * colour's ColourLuma by the area it fills. Nothing is kept between calls; the palette is
 * constant.
 */
#include "tools/picture/picture_light.h"

#include <array>

namespace picture {

namespace {

struct Rgb {
  int r, g, b;
};

// The VGA text palette, colours 0 to 15.
constexpr std::array<Rgb, 16> kPalette = {{{0, 0, 0},
                                           {0, 0, 170},
                                           {0, 170, 0},
                                           {0, 170, 170},
                                           {170, 0, 0},
                                           {170, 0, 170},
                                           {170, 85, 0},
                                           {170, 170, 170},
                                           {85, 85, 85},
                                           {85, 85, 255},
                                           {85, 255, 85},
                                           {85, 255, 255},
                                           {255, 85, 85},
                                           {255, 85, 255},
                                           {255, 255, 85},
                                           {255, 255, 255}}};

constexpr int kColumns = 80;
constexpr int kRows = 25;

}  // namespace

// Only the low four bits pick the palette entry, so any int stays in range: 17 reads as colour 1,
// luma 0.114 * 170 = 19.38.
double ColourLuma(int colour) {
  const Rgb& c = kPalette[static_cast<std::size_t>(colour & 0x0F)];
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

Coverage GlyphCoverage(std::uint8_t glyph) {
  switch (glyph) {
    case 0x00:
    case 0x20:
    case 0xFF:
      return {0.0, 0.0};
    case 0xDB:  // █
      return {1.0, 1.0};
    case 0xB2:  // ▓
      return {0.75, 0.75};
    case 0xB1:  // ▒
    // A left or right half block fills half of the top and half of the bottom, hence the same
    // shares as the medium shade.
    case 0xDD:  // ▌
    case 0xDE:  // ▐
      return {0.5, 0.5};
    case 0xB0:  // ░
      return {0.25, 0.25};
    case 0xDF:  // ▀
      return {1.0, 0.0};
    case 0xDC:  // ▄
      return {0.0, 1.0};
    default:
      return {0.25, 0.25};
  }
}

// Columns outside 1 to 80 are clipped, while a row outside 1 to 25 gives nullopt, as does first >
// last.
std::optional<double> RowLight(std::span<const std::uint8_t, 4000> page, int row, int first,
                               int last, int shadow_colour) {
  if (row < 1 || row > kRows) return std::nullopt;
  double light = 0.0;
  double pixels = 0.0;  // in cells
  for (int column = first < 1 ? 1 : first; column <= last && column <= kColumns; ++column) {
    const std::size_t at = static_cast<std::size_t>(((row - 1) * kColumns + column - 1) * 2);
    const Coverage cover = GlyphCoverage(page[at]);
    const int foreground = page[at + 1] & 0x0F;
    // Bit 7 is the blink bit, so the background has only colours 0 to 7.
    const int background = (page[at + 1] >> 4) & 0x07;
    // Each half is half a cell: its foreground over the share the glyph covers.
    for (const double share : {cover.top, cover.bottom}) {
      const auto add = [&](int colour, double part) {
        // Skipped colours add to neither sum, so they don't pull the mean down: ▀ in 1F with
        // shadow 1 gives 127.5 / 0.5 = 255.
        if (colour == 0 || colour == shadow_colour || part <= 0.0) return;
        light += ColourLuma(colour) * part / 2;
        pixels += part / 2;
      };
      add(foreground, share);
      add(background, 1.0 - share);
    }
  }
  if (pixels <= 0.0) return std::nullopt;
  return light / pixels;
}

}  // namespace picture
