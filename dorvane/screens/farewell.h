// The farewell: a glint that sweeps over one line of text, letter by letter.
#pragma once

#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

extern Text MarqueeText;
extern std::uint8_t MarqueeOuterColor;
extern std::uint8_t MarqueeInnerColor;
extern std::uint8_t MarqueeCenterColor;

void FarewellMarquee(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row);
void MarqueeStep(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row, int i);

}  // namespace dorvane
