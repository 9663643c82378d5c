// The key decoder: the bytes a terminal sends for its keys turned into BIOS
// key words (scan code high, character low), with the lone-ESC delay.
// Pure: bytes and the time they arrived in, key words out; no terminal needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/clock.h"
#include "pc/escape_tokenizer.h"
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
  Ms Deadline() const { return deadline_ms_; }
  // An ESC that is a key or the start of a sequence, not known yet: when
  // Expire decides it. kForever otherwise, a sequence begun included.
  Ms UndecidedEscapeUntil() const {
    return tokenizer_.phase() == Tokenizer::Phase::kEscape ? deadline_ms_ : kForever;
  }
  // At or after Deadline(): a lone ESC becomes the Escape key (27) and an
  // unfinished sequence is dropped.
  void Expire(Ms now_ms, KeySink emit);

 private:
  class Events;  // the tokenizer's events turned into keys
  static constexpr std::size_t kMaxSequenceBytes = 16;
  static constexpr int kMaxAddedSequences = 32;
  // What a terminal's keys send: CSI and SS3 keys, the linux console's
  // F1 to F5, no strings (ESC P is Alt+P); a control tears a key off.
  static constexpr EscapeGrammar kGrammar{
      .colon_parameters = true, .ss3 = true, .linux_keys = true};

  struct Added {
    std::array<char, kMaxSequenceBytes> bytes{};
    std::size_t length = 0;
    std::uint8_t scan = 0;
  };

  void Take(std::uint8_t byte, Ms now_ms, KeySink emit);
  void TakeCharacter(std::uint8_t byte, KeySink emit);
  void TakeSequence(const EscapeSequence& sequence, KeySink emit) const;
  // The scan code of a complete sequence, -1 when it is no key.
  int ScanOf(std::string_view sequence) const;

  using Tokenizer = EscapeTokenizer<kGrammar>;
  Tokenizer tokenizer_;
  // Lenient: a terminal's keys are taken as typed, not judged.
  Utf8Decoder utf8_{Utf8Check::kLenient};
  Ms deadline_ms_ = kForever;
  std::array<Added, kMaxAddedSequences> added_{};
  int added_count_ = 0;
};

}  // namespace pc
