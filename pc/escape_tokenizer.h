// The one tokenizer of escape sequences, for everything that reads a
// terminal's bytes (the ANSI console, the sysop's keys, a caller's keys and
// the reports of a caller's terminal): bytes in, events out. Which sequences
// a stream may hold besides CSI, and whether a control acts inside a
// sequence or tears it off, is the reader's grammar; what a sequence means
// is the reader's alone. Storage is fixed and every parameter clamped, so
// any byte stream can be fed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

// What a reader's stream may hold besides text, controls and CSI sequences.
struct EscapeGrammar {
  // A C0 control inside a sequence. On (what a terminal is sent): it acts
  // there and the sequence goes on, and CAN and SUB cancel the sequence.
  // Off (what a terminal's keys send): it tears the sequence off and is
  // read on its own.
  bool controls_act_inside = false;
  // ':' among a CSI's parameters (sub-parameters). Off, it can belong to no
  // sequence and ends one unfinished, as DEL and the bytes from 0x80 do.
  bool colon_parameters = false;
  // ESC O, parameters and a final byte: a key of the SS3 kind.
  bool ss3 = false;
  // ESC [ [ and one byte more: the linux console's F1 to F5.
  bool linux_keys = false;
  // Each sequence's own bytes kept, and counted, for the reader (a reader
  // that only acts on what the sequences say needs neither).
  bool keep_bytes = true;
  // The bytes after ESC that open a control string, which runs to ST
  // (ESC \) or, for OSC, also to BEL: any of "P]X^_" (DCS, OSC, SOS, PM, APC).
  std::string_view strings;
};

enum class SequenceKind : std::uint8_t {
  kCsi,       // ESC [ parameters intermediates final
  kSs3,       // ESC O parameters final
  kLinuxKey,  // ESC [ [ x
  kDcs,       // ESC P ... ST
  kOsc,       // ESC ] ... ST or BEL
  kSos,       // ESC X ... ST
  kPm,        // ESC ^ ... ST
  kApc,       // ESC _ ... ST
};

constexpr bool IsControlString(SequenceKind kind) {
  return kind >= SequenceKind::kDcs;
}

// A sequence, complete or as far as it came, with its own bytes.
struct EscapeSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxValue = 9999;
  // The bytes kept of one sequence, ESC included; a longer one keeps its
  // start and says it was cut.
  static constexpr std::size_t kMaxBytes = 320;

  SequenceKind kind = SequenceKind::kCsi;
  // CSI and SS3: the final byte; a linux key: the byte after ESC [ [; a
  // string: its last byte ('\\' of ST, or BEL). 0 while unfinished.
  std::uint8_t final_byte = 0;
  std::uint8_t private_marker = 0;       // '<', '=', '>' or '?' as the first parameter byte, else 0
  bool has_intermediate = false;         // a byte 0x20..0x2F among the parameters
  bool stray_marker = false;             // one of '<' '=' '>' '?' anywhere but first
  bool sub_parameters = false;           // ':' among the parameters (counted as ';' is)
  int count = 0;                         // parameters given (an empty one counts)
  std::array<int, kMaxParams> params{};  // -1 where a parameter was left empty
  std::size_t length = 0;                // bytes of the sequence so far, ESC included
  std::array<std::uint8_t, kMaxBytes> kept{};

  // Parameter i as given, or fallback when it is absent or empty; a 0 stays 0.
  int Param(int i, int fallback) const {
    return i < count && params[static_cast<std::size_t>(i)] >= 0
               ? params[static_cast<std::size_t>(i)]
               : fallback;
  }
  // Parameter i as a count of cells or lines: absent, empty and 0 all mean 1.
  int Count(int i) const { return Param(i, 1) > 0 ? Param(i, 1) : 1; }
  // The parameters given, an empty last one not counted: ESC [ 5 ; R has one.
  int Numbers() const {
    const bool empty_last =
        count > 0 && count <= kMaxParams && params[static_cast<std::size_t>(count - 1)] < 0;
    return count - (empty_last ? 1 : 0);
  }
  // The sequence's bytes from its ESC on, as far as they were kept.
  std::span<const std::uint8_t> bytes() const { return {kept.data(), std::min(length, kMaxBytes)}; }
  bool cut() const { return length > kMaxBytes; }
  bool operator==(const EscapeSequence&) const = default;
};

// What a reader does with the events, each called as the byte that decides
// it comes (or at Flush).
class EscapeHandler {
 public:
  static constexpr int kNoByte = -1;
  virtual ~EscapeHandler() = default;
  // A byte from 0x20 up outside any sequence (DEL and 0x80..0xFF included).
  virtual void Text(std::uint8_t byte) = 0;
  // A C0 control other than ESC, outside a sequence or, where controls act
  // there, inside one.
  virtual void Control(std::uint8_t byte) = 0;
  // An ESC that opens no sequence. next is the byte after it, which is read
  // on its own right after this event, or kNoByte when Flush ended the wait.
  virtual void LoneEscape(int next) = 0;
  virtual void Sequence(const EscapeSequence& sequence) = 0;
  // A sequence that ended before its last byte: torn off by a byte that
  // cannot belong to it (read on its own right after this event), cancelled
  // by CAN or SUB, or ended by Flush.
  virtual void Unfinished(const EscapeSequence& sequence) = 0;
};

// The tokenizer for one grammar, which is a constant: each reader's
// tokenizer is compiled for what its stream holds, so the console's does no
// work for keys, strings or kept bytes it never needs.
template <const EscapeGrammar& kGrammar>
class EscapeTokenizer {
 public:
  enum class Phase : std::uint8_t {
    kGround,    // between sequences
    kEscape,    // ESC seen, nothing after it yet
    kSequence,  // inside a sequence or a string
  };

  void Feed(std::uint8_t byte, EscapeHandler& handler);
  // Feeds the bytes from next on, at least one, until the tokenizer is back
  // at ground or end is reached; returns where it stopped. The parameters of
  // a sequence, most of its bytes, are taken in one loop.
  const std::uint8_t* FeedUntilGround(const std::uint8_t* next, const std::uint8_t* end,
                                      EscapeHandler& handler);
  // Ends what has begun as if nothing more will come: an ESC as a lone ESC,
  // a sequence as unfinished.
  void Flush(EscapeHandler& handler);

  Phase phase() const {
    if (state_ == State::kGround) return Phase::kGround;
    return state_ == State::kEscape ? Phase::kEscape : Phase::kSequence;
  }
  bool AtGround() const { return state_ == State::kGround; }
  // The bytes of what has begun, its ESC included; 0 at ground (counted
  // where the grammar keeps bytes).
  std::size_t Pending() const { return state_ == State::kGround ? 0 : sequence_.length; }
  // Whether the byte would stay inside what has begun: neither complete it
  // nor end it unfinished.
  bool Continues(std::uint8_t byte) const;
  // What has begun: its kind and its bytes so far.
  const EscapeSequence& Begun() const { return sequence_; }
  bool operator==(const EscapeTokenizer&) const = default;

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,        // ESC
    kCsi,           // ESC [ and parameter bytes
    kLinuxKey,      // ESC [ [, one byte to come
    kSs3,           // ESC O and parameter bytes
    kString,        // inside a control string
    kStringEscape,  // an ESC inside it: the first byte of ST?
  };

  void Begin(SequenceKind kind, State state, std::uint8_t byte);
  void Keep(std::uint8_t byte) {
    if constexpr (kGrammar.keep_bytes) {
      if (sequence_.length < EscapeSequence::kMaxBytes) sequence_.kept[sequence_.length] = byte;
      ++sequence_.length;
    }
  }
  [[gnu::always_inline]] void Digit(std::uint8_t byte);
  [[gnu::always_inline]] void Separator();
  void Complete(std::uint8_t final_byte, EscapeHandler& handler);
  // The ways of the rarer bytes, apart from the common one of Feed.
  void AfterEscape(std::uint8_t byte, EscapeHandler& handler);
  void OtherParameterByte(std::uint8_t byte, EscapeHandler& handler);
  void StringByte(std::uint8_t byte, EscapeHandler& handler);
  // A byte that cannot go on with the sequence: acts inside it, cancels it,
  // or ends it unfinished and is read on its own.
  void Interrupt(std::uint8_t byte, EscapeHandler& handler);
  void EndUnfinished(EscapeHandler& handler);

  State state_ = State::kGround;
  bool param_started_ = false;  // digits of the last parameter have come
  EscapeSequence sequence_;
};

// The byte classes of the grammar, for the tokenizer below.
namespace escape_detail {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kBel = 0x07;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kSub = 0x1A;

constexpr bool IsDigit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}
constexpr bool IsMarker(std::uint8_t byte) {
  return byte >= 0x3C && byte <= 0x3F;
}
constexpr bool IsIntermediate(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool IsFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The control string a byte after ESC opens in a grammar, or false.
constexpr bool OpensString(const EscapeGrammar& grammar, std::uint8_t byte, SequenceKind* kind) {
  struct Opener {
    std::uint8_t byte;
    SequenceKind kind;
  };
  constexpr Opener kOpeners[] = {
      {'P', SequenceKind::kDcs}, {']', SequenceKind::kOsc}, {'X', SequenceKind::kSos},
      {'^', SequenceKind::kPm},  {'_', SequenceKind::kApc},
  };
  if (byte == 0 || grammar.strings.find(static_cast<char>(byte)) == std::string_view::npos)
    return false;
  for (const Opener& opener : kOpeners) {
    if (opener.byte != byte) continue;
    *kind = opener.kind;
    return true;
  }
  return false;
}

}  // namespace escape_detail

// --- The tokenizer's state machine ------------------------------------------

// The kept bytes are overwritten as they come; only the rest starts afresh.
template <const EscapeGrammar& kGrammar>
void EscapeTokenizer<kGrammar>::Begin(SequenceKind kind, State state, std::uint8_t byte) {
  sequence_.kind = kind;
  sequence_.final_byte = 0;
  sequence_.private_marker = 0;
  sequence_.has_intermediate = false;
  sequence_.stray_marker = false;
  sequence_.sub_parameters = false;
  sequence_.count = 0;
  param_started_ = false;
  Keep(byte);
  state_ = state;
}

template <const EscapeGrammar& kGrammar>
inline void EscapeTokenizer<kGrammar>::Digit(std::uint8_t byte) {
  if (sequence_.count == 0) sequence_.count = 1;
  const int i = sequence_.count - 1;
  if (i < EscapeSequence::kMaxParams) {
    int& param = sequence_.params[static_cast<std::size_t>(i)];
    const int value = (param_started_ ? std::max(param, 0) : 0) * 10 + (byte - '0');
    param = std::min(value, EscapeSequence::kMaxValue);
  }
  param_started_ = true;
}

template <const EscapeGrammar& kGrammar>
inline void EscapeTokenizer<kGrammar>::Separator() {
  if (sequence_.count == 0) {
    sequence_.count = 1;
    sequence_.params[0] = -1;
  }
  if (sequence_.count < EscapeSequence::kMaxParams)
    sequence_.params[static_cast<std::size_t>(sequence_.count)] = -1;
  // One past the last parameter kept, so that more are known to have come.
  sequence_.count = std::min(sequence_.count + 1, EscapeSequence::kMaxParams + 1);
  param_started_ = false;
}

template <const EscapeGrammar& kGrammar>
void EscapeTokenizer<kGrammar>::Complete(std::uint8_t final_byte, EscapeHandler& handler) {
  sequence_.final_byte = final_byte;
  sequence_.count = std::min(sequence_.count, EscapeSequence::kMaxParams);
  state_ = State::kGround;
  handler.Sequence(sequence_);
}

template <const EscapeGrammar& kGrammar>
void EscapeTokenizer<kGrammar>::EndUnfinished(EscapeHandler& handler) {
  sequence_.count = std::min(sequence_.count, EscapeSequence::kMaxParams);
  state_ = State::kGround;
  handler.Unfinished(sequence_);
}

template <const EscapeGrammar& kGrammar>
[[gnu::noinline]] void EscapeTokenizer<kGrammar>::Interrupt(std::uint8_t byte,
                                                            EscapeHandler& handler) {
  if (kGrammar.controls_act_inside && byte < 0x20 && byte != escape_detail::kEsc) {
    if (byte == escape_detail::kCan || byte == escape_detail::kSub) return EndUnfinished(handler);
    // As on a terminal, a control acts in the middle of a sequence.
    handler.Control(byte);
    return;
  }
  EndUnfinished(handler);
  Feed(byte, handler);
}

template <const EscapeGrammar& kGrammar>
bool EscapeTokenizer<kGrammar>::Continues(std::uint8_t byte) const {
  switch (state_) {
    case State::kGround:
      return false;
    case State::kEscape: {
      SequenceKind string_kind{};
      return byte == '[' || (byte == 'O' && kGrammar.ss3) ||
             escape_detail::OpensString(kGrammar, byte, &string_kind);
    }
    case State::kCsi:
    case State::kSs3:
      if (escape_detail::IsDigit(byte) || byte == ';' || escape_detail::IsMarker(byte) ||
          escape_detail::IsIntermediate(byte) || (byte == ':' && kGrammar.colon_parameters))
        return true;
      if (state_ == State::kCsi && kGrammar.linux_keys && byte == '[' && sequence_.length == 2)
        return true;
      return kGrammar.controls_act_inside && byte < 0x20 && byte != escape_detail::kEsc &&
             byte != escape_detail::kCan && byte != escape_detail::kSub;
    case State::kLinuxKey:
    case State::kStringEscape:
      return false;
    case State::kString:
      return !(byte == escape_detail::kBel && sequence_.kind == SequenceKind::kOsc);
  }
  return false;
}

template <const EscapeGrammar& kGrammar>
const std::uint8_t* EscapeTokenizer<kGrammar>::FeedUntilGround(const std::uint8_t* next,
                                                               const std::uint8_t* end,
                                                               EscapeHandler& handler) {
  do {
    if (state_ == State::kCsi || state_ == State::kSs3) {
      for (; next < end; ++next) {
        if (escape_detail::IsDigit(*next))
          Digit(*next);
        else if (*next == ';')
          Separator();
        else
          break;
        Keep(*next);
      }
      if (next == end) break;
    }
    Feed(*next++, handler);
  } while (next < end && state_ != State::kGround);
  return next;
}

// The way of most bytes: text, controls, ESC [, parameters and final bytes.
// Everything else takes the functions below.
template <const EscapeGrammar& kGrammar>
void EscapeTokenizer<kGrammar>::Feed(std::uint8_t byte, EscapeHandler& handler) {
  switch (state_) {
    case State::kGround:
      if (byte == escape_detail::kEsc) {
        sequence_.length = 0;
        Keep(escape_detail::kEsc);
        state_ = State::kEscape;
        return;
      }
      if (byte < 0x20) return handler.Control(byte);
      return handler.Text(byte);

    case State::kEscape:
      if (byte == '[') return Begin(SequenceKind::kCsi, State::kCsi, byte);
      return AfterEscape(byte, handler);

    case State::kCsi:
    case State::kSs3:
      if (escape_detail::IsDigit(byte)) {
        Keep(byte);
        return Digit(byte);
      }
      if (byte == ';') {
        Keep(byte);
        return Separator();
      }
      if (escape_detail::IsFinal(byte) &&
          !(kGrammar.linux_keys && byte == '[' && state_ == State::kCsi)) {
        Keep(byte);
        return Complete(byte, handler);
      }
      return OtherParameterByte(byte, handler);

    case State::kLinuxKey:
      if (escape_detail::IsFinal(byte)) {
        Keep(byte);
        sequence_.kind = SequenceKind::kLinuxKey;
        return Complete(byte, handler);
      }
      return Interrupt(byte, handler);

    case State::kString:
    case State::kStringEscape:
      return StringByte(byte, handler);
  }
}

template <const EscapeGrammar& kGrammar>
[[gnu::noinline]] void EscapeTokenizer<kGrammar>::AfterEscape(std::uint8_t byte,
                                                              EscapeHandler& handler) {
  if (byte == 'O' && kGrammar.ss3) return Begin(SequenceKind::kSs3, State::kSs3, byte);
  SequenceKind string_kind{};
  if (escape_detail::OpensString(kGrammar, byte, &string_kind))
    return Begin(string_kind, State::kString, byte);
  state_ = State::kGround;
  handler.LoneEscape(byte);
  Feed(byte, handler);
}

template <const EscapeGrammar& kGrammar>
[[gnu::noinline]] void EscapeTokenizer<kGrammar>::OtherParameterByte(std::uint8_t byte,
                                                                     EscapeHandler& handler) {
  if (byte == ':' && kGrammar.colon_parameters) {
    Keep(byte);
    sequence_.sub_parameters = true;
    return Separator();
  }
  if (escape_detail::IsMarker(byte)) {
    Keep(byte);
    if (sequence_.count == 0 && !param_started_ && !sequence_.has_intermediate &&
        sequence_.private_marker == 0)
      sequence_.private_marker = byte;
    else
      sequence_.stray_marker = true;
    return;
  }
  if (escape_detail::IsIntermediate(byte)) {
    Keep(byte);
    sequence_.has_intermediate = true;
    return;
  }
  if (escape_detail::IsFinal(byte)) {  // '[' in a CSI, where the linux console's keys are read
    const bool linux_key = sequence_.length == 2;
    Keep(byte);
    if (!linux_key) return Complete(byte, handler);
    state_ = State::kLinuxKey;
    return;
  }
  Interrupt(byte, handler);
}

template <const EscapeGrammar& kGrammar>
[[gnu::noinline]] void EscapeTokenizer<kGrammar>::StringByte(std::uint8_t byte,
                                                             EscapeHandler& handler) {
  if (state_ == State::kStringEscape) {
    if (byte == '\\') {
      Keep(byte);
      return Complete(byte, handler);
    }
    // An ESC that is no ST: the string was broken off there.
    EndUnfinished(handler);
    return Feed(byte, handler);
  }
  Keep(byte);
  if (byte == escape_detail::kEsc)
    state_ = State::kStringEscape;
  else if (byte == escape_detail::kBel && sequence_.kind == SequenceKind::kOsc)
    Complete(byte, handler);
}

template <const EscapeGrammar& kGrammar>
void EscapeTokenizer<kGrammar>::Flush(EscapeHandler& handler) {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      state_ = State::kGround;
      handler.LoneEscape(EscapeHandler::kNoByte);
      return;
    default:
      EndUnfinished(handler);
      return;
  }
}

}  // namespace pc
