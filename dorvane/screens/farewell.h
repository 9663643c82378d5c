// The farewell: a glint that sweeps over one line of text, letter by letter.
#pragma once

#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

extern Text MarqueeText;
extern std::uint8_t MarqueeOuterColor;
extern std::uint8_t MarqueeInnerColor;
extern std::uint8_t MarqueeCenterColor;

// One step per letter i = 3 .. L - 5 of MarqueeText; letter p lands in
// column base_column + p of the row.
void FarewellMarquee(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row);
// Paints the window of letters i - 2 .. i + 4 and blanks letter i - 2.
void MarqueeStep(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row, int i);

// Back to the state at program start (tests).
void ResetFarewell();

}  // namespace dorvane
