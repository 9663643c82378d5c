// The telnet input parser, a small state machine over single bytes; the
// door's option negotiation; the boundaries of the bytes it sends.
#include "dorvane/term/telnet.h"

#include <string.h>

namespace dorvane {

namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEsc = 0x1B;

// What the door does itself, and what it lets the client do.
constexpr bool DoorWillDo(std::uint8_t option) {
  return option == kTelnetOptionEcho || option == kTelnetOptionSuppressGoAhead ||
         option == kTelnetOptionBinary;
}
constexpr bool ClientMayDo(std::uint8_t option) {
  return option == kTelnetOptionSuppressGoAhead || option == kTelnetOptionBinary;
}
}  // namespace

// --- Negotiation ---------------------------------------------------------------

void TelnetOptions::AskCharacterMode() {
  for (const auto& [side, option] :
       {std::pair{kUs, kTelnetOptionEcho}, std::pair{kUs, kTelnetOptionSuppressGoAhead},
        std::pair{kHim, kTelnetOptionSuppressGoAhead}}) {
    Option& o = options_[option];
    Q& state = side == kUs ? o.us : o.him;
    if (state != Q::kNo) continue;
    state = Q::kWantYes;
    Queue(side, option, side == kUs ? kTelnetWill : kTelnetDo);
  }
}

void TelnetOptions::Receive(std::uint8_t verb, std::uint8_t option) {
  switch (verb) {
    case kTelnetWill:
      return Answer(kHim, option, true);
    case kTelnetWont:
      return Answer(kHim, option, false);
    case kTelnetDo:
      return Answer(kUs, option, true);
    case kTelnetDont:
      return Answer(kUs, option, false);
    default:
      return;
  }
}

// RFC 1143's table for a side without WANTNO: the client asks to enable
// (WILL for his side, DO for ours) or to disable (WONT, DONT).
void TelnetOptions::Answer(Side side, std::uint8_t option, bool enable) {
  Option& o = options_[option];
  Q& state = side == kUs ? o.us : o.him;
  const bool agree = side == kUs ? DoorWillDo(option) : ClientMayDo(option);
  const std::uint8_t yes = side == kUs ? kTelnetWill : kTelnetDo;
  const std::uint8_t no = side == kUs ? kTelnetWont : kTelnetDont;
  switch (state) {
    case Q::kNo:
      if (!enable) return;  // already off: nothing to say
      if (agree) state = Q::kYes;
      return Queue(side, option, agree ? yes : no);
    case Q::kYes:
      if (enable) return;  // already on
      state = Q::kNo;
      return Queue(side, option, no);
    case Q::kWantYes:
      // The answer to the door's own request, yes or no: nothing to say. A
      // no that comes before the request has gone takes the request back.
      state = enable ? Q::kYes : Q::kNo;
      if (!enable) Cancel(side, option);
      return;
  }
}

void TelnetOptions::Queue(Side side, std::uint8_t option, std::uint8_t verb) {
  Option& o = options_[option];
  if (o.queued[side] == 0) ++queued_;
  o.queued[side] = verb;
  if (o.in_order[side]) return;
  o.in_order[side] = true;
  order_[(first_ + in_order_++) % order_.size()] = static_cast<std::uint16_t>(side * 256 + option);
}

void TelnetOptions::Cancel(Side side, std::uint8_t option) {
  Option& o = options_[option];
  if (o.queued[side] == 0) return;
  o.queued[side] = 0;
  --queued_;
}

std::array<std::uint8_t, 3> TelnetOptions::TakeCommand() {
  while (in_order_ > 0) {
    const std::uint16_t key = order_[first_];
    first_ = (first_ + 1) % order_.size();
    --in_order_;
    const auto side = static_cast<Side>(key / 256);
    const auto option = static_cast<std::uint8_t>(key % 256);
    Option& o = options_[option];
    o.in_order[side] = false;
    const std::uint8_t verb = o.queued[side];
    if (verb == 0) continue;  // taken back
    o.queued[side] = 0;
    --queued_;
    return {kTelnetIac, verb, option};
  }
  return {};
}

// --- The sent bytes' boundaries --------------------------------------------------

SendBoundary::State SendBoundary::Next(State state, std::uint8_t byte) const {
  switch (state.kind) {
    case Kind::kText:
      break;
    case Kind::kIac:  // the second byte of a doubled 0xFF
      return {};
    case Kind::kEscape:
      if (byte == '[') return {Kind::kCsi};
      if (byte >= 0x20 && byte <= 0x2F) return state;  // an intermediate byte
      if (byte >= 0x30 && byte <= 0x7E) return {};     // the final byte
      break;                                           // cut short: the byte starts anew
    case Kind::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) return state;  // parameters, intermediates
      if (byte >= 0x40 && byte <= 0x7E) return {};     // the final byte
      break;
    case Kind::kUtf8:
      if ((byte & 0xC0) == 0x80)
        return state.continuations == 1
                   ? State{}
                   : State{Kind::kUtf8, static_cast<std::uint8_t>(state.continuations - 1)};
      break;
  }
  if (byte == kTelnetIac) return {Kind::kIac};
  if (byte == kEsc) return {Kind::kEscape};
  if (utf8_ && byte >= 0xC2 && byte <= 0xF4)
    return {Kind::kUtf8, static_cast<std::uint8_t>(byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1)};
  return {};
}

void SendBoundary::Sent(std::span<const std::uint8_t> bytes) {
  // An ESC begins a sequence whatever came before it, but for the second
  // byte of a doubled 0xFF: only the bytes from the last one on decide.
  std::size_t from = 0;
  if (const void* last = memrchr(bytes.data(), kEsc, bytes.size())) {
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - bytes.data());
    if (at > 0 ? bytes[at - 1] != kTelnetIac : state_.kind != Kind::kIac) {
      state_ = {Kind::kEscape};
      from = at + 1;
    }
  }
  for (std::uint8_t byte : bytes.subspan(from)) {
    // Text stays text but for the bytes that may begin something.
    if (state_.kind == Kind::kText && byte != kEsc && byte != kTelnetIac && (!utf8_ || byte < 0xC2))
      continue;
    state_ = Next(state_, byte);
  }
}

std::size_t SendBoundary::ToBoundary(std::span<const std::uint8_t> bytes) const {
  State state = state_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (state.kind == Kind::kText) return i;
    state = Next(state, bytes[i]);
  }
  return bytes.size();
}

// --- The parser ------------------------------------------------------------------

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
          verb_ = byte;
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
      if (options_ != nullptr) options_->Receive(verb_, byte);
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
