// The telnet input parser: a small state machine over single bytes.
#include "dorvane/term/telnet.h"

namespace dorvane {

namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;
}  // namespace

bool TelnetParser::Take(std::uint8_t byte, std::uint8_t* data) {
  switch (state_) {
    case State::kData:
      if (byte == kTelnetIac) {
        state_ = State::kCommand;
        return false;
      }
      if (after_cr_ && (byte == kNul || byte == kLf)) {
        after_cr_ = false;
        return false;
      }
      after_cr_ = byte == kCr;
      *data = byte;
      return true;

    case State::kCommand:
      switch (byte) {
        case kTelnetIac:
          state_ = State::kData;
          after_cr_ = false;
          *data = byte;
          return true;
        case kTelnetWill:
        case kTelnetWont:
        case kTelnetDo:
        case kTelnetDont:
          state_ = State::kOption;
          return false;
        case kTelnetSb:
          state_ = State::kSub;
          return false;
        default:  // NOP, GA, AYT, BRK, a stray SE, ...: two bytes and done
          state_ = State::kData;
          return false;
      }

    case State::kOption:
      state_ = State::kData;
      return false;

    case State::kSub:
      if (byte == kTelnetIac) state_ = State::kSubCommand;
      return false;

    case State::kSubCommand:
      if (byte == kTelnetIac) {  // a doubled 255 inside the subnegotiation
        state_ = State::kSub;
        return false;
      }
      if (byte == kTelnetSe) {
        state_ = State::kData;
        return false;
      }
      // A client that never closed its subnegotiation: read this as the
      // command it introduces rather than lose the rest of the input.
      state_ = State::kCommand;
      return Take(byte, data);
  }
  return false;
}

}  // namespace dorvane
