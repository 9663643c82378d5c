// The farewell: a glint that sweeps over one line of text, letter by letter.
#pragma once

#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

// The text the glint sweeps and the three colours of the glint, set by the
// door's exit sequence.
struct MarqueeValues {
  Text MarqueeText;
  std::uint8_t MarqueeOuterColor = 0;
  std::uint8_t MarqueeInnerColor = 0;
  std::uint8_t MarqueeCenterColor = 0;
};
extern MarqueeValues Marquee;

// One step per letter i = 3 .. L - 5 of MarqueeText; letter p lands in
// column base_column + p of the row.
void FarewellMarquee(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row);
// Paints the window of letters i - 2 .. i + 4 and blanks letter i - 2.
void MarqueeStep(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row, int i);

// Back to the state at program start.
void ResetFarewell();

}  // namespace dorvane
