// Which line the door's FOSSIL calls reach: the forms of DORVANE_LINE and
// their parsing, and the settings of the caller beside it (the caller's
// charset, how its keys are read, the idle limit). Parsing only reads the text; whether a
// descriptor is open, a drop file readable or an address answers is found
// out later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "dorvane/term/charset.h"
#include "dorvane/text.h"

namespace dorvane {

enum class LineKind : std::uint8_t {
  kPortDevice,       // unset: the serial device of the FOSSIL port, /dev/ttyS<port>
  kSerial,           // serial:PATH
  kFd,               // fd:N, bytes unchanged
  kTelnet,           // telnet:N, negotiated by whoever handed it over
  kTelnetNegotiate,  // telnet-negotiate:N: the door asks the client for character mode itself
  kTcp,              // tcp:HOST:PORT, connected to at initialisation
  kStdio,            // stdio
  kListen,           // listen:HOST:PORT, one telnet client accepted at initialisation
  kDoor32,           // door32:PATH, read at set-up into one of the kinds below
  kSerialHandle,     // a serial port already open on a descriptor (DOOR32.SYS comm type 1)
  kNone,             // none: no driver answers
};

struct LineConfig {
  LineKind kind = LineKind::kPortDevice;
  Text path;               // kSerial, kDoor32
  int fd = -1;             // kFd, kTelnet, kTelnetNegotiate, kSerialHandle
  Text host;               // kTcp, kListen: a name or address, IPv6 without brackets
  std::uint16_t port = 0;  // kTcp, kListen: 1..65535
  bool operator==(const LineConfig&) const = default;
};

// Every form of DORVANE_LINE, once: the parser reads them from here, and
// the report of a bad value, the session log, the manual's and the docs'
// tests name them from here.
struct LineForm {
  std::string_view name;      // before the colon, or the whole value
  std::string_view argument;  // what follows the colon, as the docs write it; empty: no colon
  LineKind kind;
};
inline constexpr LineForm kLineFormTable[] = {
    {"serial", "PATH", LineKind::kSerial},
    {"fd", "N", LineKind::kFd},
    {"telnet", "N", LineKind::kTelnet},
    {"telnet-negotiate", "N", LineKind::kTelnetNegotiate},
    {"tcp", "HOST:PORT", LineKind::kTcp},
    {"stdio", "", LineKind::kStdio},
    {"listen", "HOST:PORT", LineKind::kListen},
    {"door32", "PATH", LineKind::kDoor32},
    {"none", "", LineKind::kNone},
};
// DORVANE_LINE unset (the FOSSIL port's serial device), as the list and the
// session log name it.
inline constexpr std::string_view kUnsetLineName = "unset";
inline constexpr std::string_view kUnsetLineLogName = "port";

// The form a value is written in (its name up to the colon, or the whole
// value), or nullptr when it is none of them; unset is not a form here.
const LineForm* FindLineForm(std::string_view value);

namespace line_forms {
// "unset, serial:PATH, fd:N, ..., door32:PATH or none", made from the table:
// counted first (out null), then written.
struct Writer {
  char* out = nullptr;
  std::size_t length = 0;
  constexpr void Put(std::string_view text) {
    for (char ch : text) {
      if (out != nullptr) out[length] = ch;
      ++length;
    }
  }
};
constexpr std::size_t ListText(char* out) {
  Writer writer{out};
  writer.Put(kUnsetLineName);
  const std::size_t count = std::size(kLineFormTable);
  for (std::size_t i = 0; i < count; ++i) {
    writer.Put(i + 1 < count ? ", " : " or ");
    writer.Put(kLineFormTable[i].name);
    if (kLineFormTable[i].argument.empty()) continue;
    writer.Put(":");
    writer.Put(kLineFormTable[i].argument);
  }
  return writer.length;
}
inline constexpr auto kListBytes = [] {
  std::array<char, ListText(nullptr)> text{};
  ListText(text.data());
  return text;
}();
}  // namespace line_forms

// One line naming every accepted form, for the error report.
inline constexpr std::string_view kLineForms{line_forms::kListBytes.data(),
                                             line_forms::kListBytes.size()};

// Parses a value of DORVANE_LINE (empty: unset). Returns nullptr and fills
// *config, or returns what is wrong with the value.
const char* ParseLineConfig(std::string_view value, LineConfig* config);

// DORVANE_CALLER_CHARSET: cp437 (also when empty: unset), utf-8 (or utf8)
// or auto, in any case. Returns nullptr and sets *charset, or what is wrong.
inline constexpr std::string_view kCharsetForms = "cp437, utf-8 or auto";
const char* ParseCallerCharset(std::string_view value, CallerCharset* charset);

// DORVANE_CALLER_KEYS: bytes (also when empty: unset) or terminal, in any
// case. Returns nullptr and sets *keys, or what is wrong.
inline constexpr std::string_view kKeysForms = "bytes or terminal";
const char* ParseCallerKeys(std::string_view value, CallerKeys* keys);

// DORVANE_IDLE_S: whole seconds from 1 to a day; empty (unset) is no limit,
// 0. Returns nullptr and sets *seconds, or what is wrong.
inline constexpr std::uint32_t kMaxIdleSeconds = 86400;
const char* ParseIdleSeconds(std::string_view value, std::uint32_t* seconds);

}  // namespace dorvane
