// A serial device as the caller's line: opening it raw, the line rate of
// FOSSIL function 00h, and the DCD line as carrier.
#pragma once

#include <termios.h>

#include <cstdint>

#include "dorvane/term/line_ends.h"

namespace dorvane {

// The speed of a FOSSIL rate code: bits 7 to 5 of AL.
speed_t SpeedOfRateCode(std::uint8_t rate_code);

// Opens the device raw 8N1 without waiting for carrier and without hanging
// up on close; DTR stays as it is. False when it cannot be opened.
bool OpenSerialDevice(const char* path, LineEnds* ends);
// Uses a serial port that the board opened and handed over (DOOR32.SYS comm
// type 1): raw and non-blocking for the run, given back exactly as found, at
// the rate the board set; DCD is the carrier where the port has modem lines.
// False when the descriptor is no terminal.
bool UseSerialHandle(int fd, LineEnds* ends);
// Sets the line rate of function 00h (the frame stays 8N1).
void SetSerialRate(int fd, std::uint8_t rate_code);
// The device's receive rate in bits per second; 0 when it cannot be told.
std::uint32_t SerialBitsPerSecond(int fd);

enum class Dcd : std::uint8_t { kUp, kDown, kNoModemLines };
Dcd ReadDcd(int fd);

}  // namespace dorvane
