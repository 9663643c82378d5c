// The opening of a caller's line, one small opener for each form of
// DORVANE_LINE: each finds or makes the descriptors the driver reads and
// writes (the system's part is serial_line.cpp's, socket_line.cpp's and
// stdio_line.cpp's) and says what kind of line they are, which is all the
// driver's session keeps of the form.
#pragma once

#include <cstdint>

#include "dorvane/term/line_config.h"
#include "dorvane/term/line_ends.h"

namespace dorvane {

// What an opening gives the driver's session.
struct OpenedLine {
  LineEnds ends{};
  bool owns_fd = false;     // opened here and closed at the session's end, not inherited
  bool sets_rate = false;   // a serial device of the door's own: function 00h sets its rate
  bool serial = false;      // a serial line: the bytes of one key may come in several reads
  bool telnet = false;      // telnet commands come in; a 0xFF going out is doubled
  bool negotiates = false;  // the door asks for character mode and answers option requests
  bool operator==(const OpenedLine&) const = default;
};

// Opens the line config names; port is function 04h's DX, whose serial
// device a line left unset opens (COM1 is /dev/ttyS0). False when the line
// cannot be had, with *error saying why: an errno value, or the negative
// EAI_ code of a name that did not resolve (LineErrorText).
bool OpenLine(const LineConfig& config, std::uint16_t port, OpenedLine* line, int* error);

// Closes what the opening opened itself; an inherited descriptor stays open
// for whoever handed it over.
void CloseLine(const OpenedLine& line);

}  // namespace dorvane
