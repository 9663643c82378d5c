// The key decoder: the bytes a terminal sends for its keys turned into BIOS
// key words (scan code high, character low), with the lone-ESC delay.
// Pure: bytes and the time they arrived in, key words out; no terminal needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/clock.h"
#include "pc/function_ref.h"
#include "pc/utf8.h"

namespace pc {

// An ESC with nothing after it for this long is the Escape key. Shorter than
// a typist's pause, longer than the gap inside a sequence sent by a terminal.
inline constexpr Ms kLoneEscapeDelayMs = 80;
// A sequence begun (ESC [ or ESC O) but not finished within this time is
// dropped, so a torn key never leaves the decoder waiting for ever.
inline constexpr Ms kPartialSequenceTimeoutMs = 500;

class KeyDecoder {
 public:
  using KeySink = FunctionRef<void(std::uint16_t)>;

  // Adds a terminal's own key string (from its terminfo entry) for an
  // extended key; it is tried before the built-in table. Only strings of the
  // forms ESC [ ... and ESC O ... can be keys here; others return false.
  bool AddSequence(std::string_view bytes, std::uint8_t scan);
  // Drops the added strings and any key in progress.
  void Reset();

  // Bytes that arrived at now_ms; every key they complete goes to emit.
  void Feed(std::string_view bytes, Ms now_ms, KeySink emit);
  // When Expire has something to decide; kForever when nothing waits.
  Ms Deadline() const { return key_.deadline_ms; }
  // An ESC that is a key or the start of a sequence, not known yet: when
  // Expire decides it. kForever otherwise, a sequence begun included.
  Ms UndecidedEscapeUntil() const {
    return key_.state == State::kEscape ? key_.deadline_ms : kForever;
  }
  // At or after Deadline(): a lone ESC becomes the Escape key (27) and an
  // unfinished sequence is dropped.
  void Expire(Ms now_ms, KeySink emit);

 private:
  enum class State {
    kGround,    // between keys
    kEscape,    // ESC seen, nothing after it yet
    kCsi,       // ESC [ and parameter bytes, waiting for the final byte
    kCsiLinux,  // ESC [ [ (the linux console's F1..F5): one more byte ends it
    kSs3,       // ESC O and parameter bytes, waiting for the final byte
    kUtf8,      // inside a multi-byte UTF-8 character
  };
  static constexpr std::size_t kMaxSequenceBytes = 16;
  static constexpr int kMaxAddedSequences = 32;

  struct Added {
    std::array<char, kMaxSequenceBytes> bytes{};
    std::size_t length = 0;
    std::uint8_t scan = 0;
  };

  void Take(std::uint8_t byte, Ms now_ms, KeySink emit);
  void TakeGround(std::uint8_t byte, Ms now_ms, KeySink emit);
  void Collect(std::uint8_t byte);
  void FinishSequence(KeySink emit);
  void StartSequence(State state, Ms now_ms);
  // Between keys again, with nothing of the last one kept.
  void ToGround();
  // The scan code of a complete sequence, -1 when it is no key.
  int ScanOf(std::string_view sequence) const;

  // The key being decoded.
  struct KeyInProgress {
    State state = State::kGround;
    std::array<char, kMaxSequenceBytes> sequence{};
    std::size_t length = 0;
    bool overlong = false;  // more bytes than the sequence holds: no key
    Ms deadline_ms = kForever;
    // Lenient: a terminal's keys are taken as typed, not judged.
    Utf8Decoder utf8{Utf8Check::kLenient};
  };
  KeyInProgress key_;
  std::array<Added, kMaxAddedSequences> added_{};
  int added_count_ = 0;
};

}  // namespace pc
