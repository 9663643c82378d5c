// Which line the door's FOSSIL calls reach: the forms of DORVANE_LINE and
// their parsing. Parsing only reads the text; whether a descriptor is open or
// an address answers is found out later.
#pragma once

#include <cstdint>
#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

enum class LineKind : std::uint8_t {
  kPortDevice,  // unset: the serial device of the FOSSIL port, /dev/ttyS<port>
  kSerial,      // serial:PATH
  kFd,          // fd:N, bytes unchanged
  kTelnet,      // telnet:N
  kTcp,         // tcp:HOST:PORT, connected to at initialisation
  kStdio,       // stdio
  kListen,      // listen:HOST:PORT, one telnet client accepted at initialisation
  kNone,        // none: no driver answers
};

struct LineConfig {
  LineKind kind = LineKind::kPortDevice;
  Text path;               // kSerial
  int fd = -1;             // kFd, kTelnet
  Text host;               // kTcp, kListen: a name or address, IPv6 without brackets
  std::uint16_t port = 0;  // kTcp, kListen: 1..65535
};

// One line naming every accepted form, for the error report.
inline constexpr std::string_view kLineForms =
    "unset, serial:PATH, fd:N, telnet:N, tcp:HOST:PORT, stdio, listen:HOST:PORT or none";

// Parses a value of DORVANE_LINE (empty: unset). Returns nullptr and fills
// *config, or returns what is wrong with the value.
const char* ParseLineConfig(std::string_view value, LineConfig* config);

}  // namespace dorvane
