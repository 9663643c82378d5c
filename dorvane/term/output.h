// Output routing: every screen of the door is text, cursor placement, colour
// and erase-to-end-of-line, written to the local console device and, in mode
// 0, to the caller through the FOSSIL link, local copy first.
#pragma once

#include <cstdint>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

// 0: local console and caller; 2: local console only.
extern std::uint8_t OutputMode;

// PC colour number (modulo 8) to ANSI colour number.
inline constexpr std::uint8_t AnsiColorMap[8] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown -> yellow
    7,  // light grey -> white
};

// Opens the console device for the local copy of every screen.
void OpenConOut();

void SendStr(std::string_view text);
void AnsiGotoXY(std::uint8_t column, std::uint8_t row);
void AnsiColor(std::uint8_t foreground, std::uint8_t background);
void AnsiClrEol();
void ClearRows(std::uint8_t first, std::uint8_t last);
Text IntToStr(std::int32_t value);

// The sequences themselves, as the operations above send them.
Text GotoSequence(std::uint8_t column, std::uint8_t row);
Text ColorSequence(std::uint8_t foreground, std::uint8_t background);

}  // namespace dorvane
