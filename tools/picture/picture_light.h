// How bright a stretch of a text page looks, as the eye takes the page in: every
// cell is drawn in its two colours, the foreground over the share of the cell that
// its block glyph covers (top and bottom halves apart, so ▀ and ▄ count right),
// in the PC's sixteen-colour palette; the light of a stretch is the mean
// perceived luminance (Rec. 601 luma, 0 to 255) of the drawn pixels that are
// neither black nor the colour of the drop shadow. So a letter's brightness on a
// row is the brightness of its face there, whatever its shadow and its counters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace picture {

// Rec. 601 luma of one of the sixteen text colours, 0 to 255.
double ColourLuma(int colour);

// The share of the top and of the bottom half of a cell that a glyph covers with
// its foreground: 1 and 1 for █, 1 and 0 for ▀, 0.5 for ▒, 0 for a blank; an
// ordinary character is taken as covering a quarter of the cell.
struct Coverage {
  double top;
  double bottom;
};
Coverage GlyphCoverage(std::uint8_t glyph);

// The light of columns first..last (1-based, inclusive) of one row of an 80x25
// page (character and attribute bytes); nothing when no pixel there is lit.
std::optional<double> RowLight(std::span<const std::uint8_t, 4000> page, int row, int first,
                               int last, int shadow_colour);

}  // namespace picture
