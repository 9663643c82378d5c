// The telnet side of a caller's line: the parser that takes the protocol's
// commands out of what the caller sends, and the bytes a listening door says
// first to put a client into character mode.
#pragma once

#include <cstdint>

namespace dorvane {

// Telnet command and option codes.
enum TelnetCode : std::uint8_t {
  kTelnetSe = 240,  // end of subnegotiation
  kTelnetSb = 250,  // start of subnegotiation
  kTelnetWill = 251,
  kTelnetWont = 252,
  kTelnetDo = 253,
  kTelnetDont = 254,
  kTelnetIac = 255,  // interpret as command; doubled, a data byte 255
  kTelnetOptionEcho = 1,
  kTelnetOptionSuppressGoAhead = 3,
};

// What a door waiting for a client sends first: it echoes (the client stops
// echoing locally) and suppresses go-ahead both ways, so every key arrives at
// once instead of a line at a time.
inline constexpr std::uint8_t kTelnetCharacterMode[] = {
    kTelnetIac, kTelnetWill, kTelnetOptionEcho,             //
    kTelnetIac, kTelnetWill, kTelnetOptionSuppressGoAhead,  //
    kTelnetIac, kTelnetDo,   kTelnetOptionSuppressGoAhead,
};

// Turns the bytes of a telnet connection into the caller's data bytes, one
// byte at a time, so a command split over reads needs nothing special. Every
// command is consumed (options are neither accepted nor refused: whoever
// negotiated the connection keeps it as it was); IAC IAC is the data byte
// 255; CR NUL and CR LF, which clients send for Enter, are one CR.
class TelnetParser {
 public:
  // Takes one byte from the line; true when it yields a data byte in *data.
  bool Take(std::uint8_t byte, std::uint8_t* data);
  void Reset() { *this = TelnetParser{}; }

 private:
  enum class State : std::uint8_t {
    kData,
    kCommand,     // after IAC
    kOption,      // after IAC WILL/WONT/DO/DONT: the option byte
    kSub,         // inside IAC SB ... IAC SE
    kSubCommand,  // IAC inside a subnegotiation
  };
  State state_ = State::kData;
  bool after_cr_ = false;  // the last data byte was CR
};

}  // namespace dorvane
