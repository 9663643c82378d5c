// The telnet side of a caller's line: the parser that takes the protocol's
// commands out of what the caller sends, the door's side of the option
// negotiation where the door negotiates itself, and where among the bytes it
// sends a command of its own may go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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
  kTelnetOptionBinary = 0,
  kTelnetOptionEcho = 1,
  kTelnetOptionSuppressGoAhead = 3,
};

// The door's side of the option negotiation, where the door is the side
// that negotiates (it asked for character mode itself), by RFC 1143's "Q
// method": each option has a state for each side (the door's "us", the
// client's "him"), a request is answered only when it would change that
// state, never when it confirms what the door asked for or a state the
// option already has, so no exchange can loop. The door does ECHO,
// SUPPRESS-GO-AHEAD and BINARY (it sends 8-bit bytes already) and lets the
// client do SUPPRESS-GO-AHEAD and BINARY; every other option is refused,
// once for each request. The door never asks to turn an option off, so the
// Q method's WANTNO states and their queue never arise.
//
// The answers wait here, apart from the screen's bytes, at most one for each
// side of each option: a newer answer for the same takes the older one's
// place, so the queue stays bounded whatever the client sends.
class TelnetOptions {
 public:
  // The door's own requests: it echoes, and go-ahead is suppressed both ways.
  void AskCharacterMode();
  // A request of the client's: WILL, WONT, DO or DONT and the option.
  void Receive(std::uint8_t verb, std::uint8_t option);

  bool HasCommands() const { return queued_ > 0; }
  // The oldest command waiting, IAC verb option, taken off the queue.
  std::array<std::uint8_t, 3> TakeCommand();

  // Whether the door does the option (its side) or the client does (his).
  bool DoorDoes(std::uint8_t option) const { return options_[option].us == Q::kYes; }
  bool ClientDoes(std::uint8_t option) const { return options_[option].him == Q::kYes; }
  bool operator==(const TelnetOptions&) const = default;

 private:
  enum class Q : std::uint8_t { kNo, kYes, kWantYes };
  enum Side : std::uint8_t { kUs = 0, kHim = 1 };
  struct Option {
    Q us = Q::kNo;
    Q him = Q::kNo;
    std::array<std::uint8_t, 2> queued{};  // the verb waiting for each side, 0 for none
    std::array<bool, 2> in_order{};        // its place in order_ is held
    bool operator==(const Option&) const = default;
  };
  // The client's request for a side of an option, told as "enable" or not.
  void Answer(Side side, std::uint8_t option, bool enable);
  void Queue(Side side, std::uint8_t option, std::uint8_t verb);
  void Cancel(Side side, std::uint8_t option);

  std::array<Option, 256> options_{};
  // The order in which the waiting commands go: side * 256 + option, each at
  // most once, so 512 places always suffice.
  std::array<std::uint16_t, 512> order_{};
  std::size_t first_ = 0;
  std::size_t in_order_ = 0;
  std::size_t queued_ = 0;  // of those, the ones still waiting to go
};

// Turns the bytes of a telnet connection into the caller's data bytes, one
// byte at a time, so a command split over reads needs nothing special. Every
// command is consumed; an option request goes to the door's negotiation
// where the door negotiates (AnswerWith), and is otherwise neither accepted
// nor refused: whoever negotiated the connection keeps it as it was. IAC IAC
// is the data byte 255; CR NUL and CR LF, which clients send for Enter, are
// one CR.
class TelnetParser {
 public:
  // Takes one byte from the line; true when it yields a data byte in *data.
  bool Take(std::uint8_t byte, std::uint8_t* data);
  void Reset() { *this = TelnetParser{}; }
  // Option requests go to options from here on (nullptr: to nobody).
  void AnswerWith(TelnetOptions* options) { options_ = options; }
  bool operator==(const TelnetParser&) const = default;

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
  std::uint8_t verb_ = 0;  // WILL, WONT, DO or DONT, before its option byte
  TelnetOptions* options_ = nullptr;
};

// Where among the bytes going to a telnet client a command of the door's own
// may go: not inside an escape sequence of a screen (ESC, CSI with its
// parameters up to the final byte), between the two bytes of a doubled 0xFF,
// or, for a UTF-8 caller, inside a character of several bytes. Fed with the
// bytes as they leave.
class SendBoundary {
 public:
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  void Sent(std::span<const std::uint8_t> bytes);
  bool AtBoundary() const { return state_.kind == Kind::kText; }
  // How many of bytes, sent next, take the line to the first boundary; all
  // of them when none lies inside.
  std::size_t ToBoundary(std::span<const std::uint8_t> bytes) const;
  bool operator==(const SendBoundary&) const = default;

 private:
  enum class Kind : std::uint8_t { kText, kIac, kEscape, kCsi, kUtf8 };
  struct State {
    Kind kind = Kind::kText;
    std::uint8_t continuations = 0;  // of a UTF-8 character, still to come
    bool operator==(const State&) const = default;
  };
  State Next(State state, std::uint8_t byte) const;

  State state_{};
  bool utf8_ = false;
};

}  // namespace dorvane
