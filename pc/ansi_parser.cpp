// The escape-sequence parser of the ANSI console.
#include "pc/ansi_parser.h"

#include <algorithm>

namespace pc {

namespace {
// Splits a byte stream into printable bytes, control characters and finished ESC [ sequences,
// calling the handler as soon as each is known. The state and the half-read sequence stay in the
// parser, so a sequence may be split over several calls. Feed is the whole state machine;
// FeedUntilGround takes runs of parameter bytes in a short loop and leaves the other bytes to
// Feed.
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
}  // namespace

void AnsiParser::StartSequence() {
  sequence_ = AnsiSequence{};
  param_started_ = false;
  state_ = State::kCsi;
}

inline void AnsiParser::Digit(std::uint8_t byte) {
  if (sequence_.count == 0) sequence_.count = 1;
  const int i = sequence_.count - 1;
  if (i < AnsiSequence::kMaxParams) {
    const int value = (param_started_ ? std::max(sequence_.params[i], 0) : 0) * 10 + (byte - '0');
    // Clamping after each digit keeps the next step at most 9999 * 10 + 9 = 99999, so a long run
    // of digits cannot overflow.
    sequence_.params[i] = std::min(value, AnsiSequence::kMaxValue);
  }
  param_started_ = true;
}

inline void AnsiParser::Separator() {
  // A leading separator leaves the first parameter empty: ESC [ ; 5 H ends with count 2 and
  // parameters -1 and 5.
  if (sequence_.count == 0) {
    sequence_.count = 1;
    sequence_.params[0] = -1;
  }
  if (sequence_.count < AnsiSequence::kMaxParams) sequence_.params[sequence_.count] = -1;
  ++sequence_.count;
  // A count of 17 means the list is full: Digit then drops its digits instead of overwriting the
  // sixteenth parameter.
  sequence_.count = std::min(sequence_.count, AnsiSequence::kMaxParams + 1);
  param_started_ = false;
}

const std::uint8_t* AnsiParser::FeedUntilGround(const std::uint8_t* next, const std::uint8_t* end,
                                                AnsiHandler& handler) {
  // The first pass has no end check outside a sequence, so the caller must pass at least one byte.
  do {
    if (state_ == State::kCsi) {
      for (; next < end; ++next) {
        if (*next >= '0' && *next <= '9')
          Digit(*next);
        else if (*next == ';')
          Separator();
        else
          break;
      }
      if (next == end) break;
    }
    Feed(*next++, handler);
  } while (next < end && state_ != State::kGround);
  return next;
}

void AnsiParser::Feed(std::uint8_t byte, AnsiHandler& handler) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc)
        state_ = State::kEscape;
      else if (byte < 0x20)
        handler.Control(byte);
      else
        handler.Print(byte);
      return;

    case State::kEscape:
      if (byte == '[') {
        StartSequence();
        return;
      }
      // Not a sequence: the console shows the ESC as its glyph and goes on.
      state_ = State::kGround;
      handler.Print(kEsc);
      // The state is ground again, so this goes one call deep; a second ESC starts a new escape.
      Feed(byte, handler);
      return;

    case State::kCsi:
      if (byte >= '0' && byte <= '9') {
        Digit(byte);
        return;
      }
      if (byte == ';') {
        Separator();
        return;
      }
      if (byte >= 0x3C && byte <= 0x3F) {
        if (sequence_.count == 0 && !param_started_) sequence_.private_marker = byte;
        return;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        sequence_.has_intermediate = true;
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        sequence_.final_byte = byte;
        // Takes off the overflow mark, so that Param's test against count keeps it inside the
        // array.
        sequence_.count = std::min(sequence_.count, AnsiSequence::kMaxParams);
        state_ = State::kGround;
        handler.Sequence(sequence_);
        return;
      }
      if (byte == kEsc) {
        state_ = State::kEscape;
        return;
      }
      // CAN and SUB drop the sequence unseen; like ESC, they must be tested before the other
      // control characters.
      if (byte == kCan || byte == kSub) {
        state_ = State::kGround;
        return;
      }
      if (byte < 0x20) {
        // Control characters act in the middle of a sequence, as on a terminal.
        handler.Control(byte);
        return;
      }
      // A byte that cannot belong to a sequence (0x7F, 0x80..0xFF) ends it unfinished.
      state_ = State::kGround;
      Feed(byte, handler);
      return;
  }
}

}  // namespace pc
