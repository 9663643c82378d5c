// Output routing: every screen of the door is text, cursor placement, colour
// and erase-to-end-of-line, written to the local console device and, in mode
// 0, to the caller through the FOSSIL link, local copy first.
#pragma once

#include <cstdint>
#include <string_view>

#include "dorvane/text.h"
#include "pc/colours.h"

namespace dorvane {

// Where the screens go, as the byte the door keeps it in.
enum class OutputChannels : std::uint8_t {
  kLocalAndCaller = 0,  // the local console, then the caller
  kLocalOnly = 2,       // the local console alone
};
extern OutputChannels OutputMode;

// PC colour number (modulo 8) to ANSI colour number: the PC's own table.
inline constexpr const auto& AnsiColorMap = pc::kPcAnsiColourSwap;

// Opens the console device for the local copy of every screen.
void OpenConOut();

void SendStr(std::string_view text);
// A text from a board file (a name, a place, a time of a call): sent as
// SendStr sends, but its control bytes (C0 and DEL) go to the caller as
// glyphs, never as controls, so that nobody who can choose a user name can
// drive the callers' terminals. The local copy is SendStr's.
void SendBoardText(std::string_view text);
void AnsiGotoXY(std::uint8_t column, std::uint8_t row);
void AnsiColor(std::uint8_t foreground, std::uint8_t background);
void AnsiClrEol();
void ClearRows(std::uint8_t first, std::uint8_t last);
Text IntToStr(std::int32_t value);

// Mode 0, as at program start.
void ResetOutput();

}  // namespace dorvane
