// CP437 to UTF-8 for the caller's screen, UTF-8 back to CP437 keys, the
// caller's input (the terminal's reports taken out, its key sequences as
// keys), and the judging of the charset question's answer.
#include "dorvane/term/charset.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "pc/cp437.h"

namespace dorvane {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The wire's form of the PC's UTF-8 tables.
constexpr std::array<WireGlyph, 256> WireTableOf(const std::array<pc::Utf8OfByte, 256>& utf8) {
  std::array<WireGlyph, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte)
    table[byte] = WireGlyph{utf8[byte].bytes, utf8[byte].length};
  return table;
}

constexpr std::array<WireGlyph, 256> kUtf8OfCp437 = WireTableOf(pc::kUtf8OfCp437Text);
constexpr std::array<WireGlyph, 256> kUtf8GlyphOfCp437 = WireTableOf(pc::kUtf8OfCp437Glyph);

}  // namespace

const WireGlyph& Utf8OfCp437(std::uint8_t byte) {
  return kUtf8OfCp437[byte];
}

const WireGlyph& Utf8GlyphOfCp437(std::uint8_t byte) {
  return kUtf8GlyphOfCp437[byte];
}

const WireTable& Utf8Table(bool controls_as_glyphs) {
  return controls_as_glyphs ? kUtf8GlyphOfCp437 : kUtf8OfCp437;
}

std::uint8_t Cp437KeyOf(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  for (std::size_t byte = 0x80; byte < 0x100; ++byte)
    if (pc::kCp437ToUnicode[byte] == code_point) return static_cast<std::uint8_t>(byte);
  return '?';
}

void CallerInput::Configure(bool utf8, CallerKeys keys) {
  *this = CallerInput{};
  keys_ = keys;
  SetDecoder(utf8);
}

void CallerInput::SetDecoder(bool utf8) {
  if (utf8)
    utf8_.emplace(pc::Utf8Check::kStrict);
  else
    utf8_.reset();
  utf8_length_ = 0;
}

// The tokenizer's events of one step, with the keys they go to.
class CallerInput::Events final : public pc::EscapeHandler {
 public:
  Events(CallerInput& input, Keys& keys) : input_(input), keys_(keys) {}
  void Text(std::uint8_t byte) override { Typed(byte); }
  void Control(std::uint8_t byte) override { Typed(byte); }
  void LoneEscape(int next) override {
    if (next == kEsc && input_.keys_ == CallerKeys::kTerminal) {
      // Perhaps Alt with a key: ESC and the key's own sequence.
      input_.ReleaseAlt(keys_);
      input_.ReleaseUtf8(keys_);
      input_.alt_held_ = true;
      return;
    }
    Typed(kEsc);
  }
  void Sequence(const pc::EscapeSequence& sequence) override {
    if (pc::IsControlString(sequence.kind) || input_.IsReport(sequence)) {
      // Not a key: a report of the terminal's. An ESC typed before it
      // stays a key; a character begun goes on after it.
      input_.ReleaseAlt(keys_);
      return;
    }
    input_.TakeKeySequence(sequence, true, keys_);
  }
  void Unfinished(const pc::EscapeSequence& sequence) override {
    input_.TakeKeySequence(sequence, false, keys_);
  }

 private:
  void Typed(std::uint8_t byte) {
    input_.ReleaseAlt(keys_);
    input_.TakeUtf8Byte(byte, keys_);
  }
  CallerInput& input_;
  Keys& keys_;
};

void CallerInput::Take(std::uint8_t byte, Keys& keys) {
  Events events(*this, keys);
  // A sequence that outgrows what a report may hold is no report: what was
  // held becomes keys, and the byte starts afresh.
  if (tokenizer_.Pending() >= HoldLimit() && tokenizer_.Continues(byte)) tokenizer_.Flush(events);
  tokenizer_.Feed(byte, events);
}

void CallerInput::Release(Keys& keys) {
  ReleaseSequence(keys);
  ReleaseUtf8(keys);
}

void CallerInput::ReleaseSequence(Keys& keys) {
  Events events(*this, keys);
  tokenizer_.Flush(events);
  ReleaseAlt(keys);
}

std::size_t CallerInput::Held() const {
  std::size_t held = utf8_length_ + (alt_held_ ? 1 : 0);
  if (tokenizer_.phase() != Tokenizer::Phase::kSequence) return held + tokenizer_.Pending();
  // With kTerminal a key sequence begun is one key, however long.
  const bool one_key =
      keys_ == CallerKeys::kTerminal && !pc::IsControlString(tokenizer_.Begun().kind);
  return held + (one_key ? 1 : tokenizer_.Pending());
}

// --- Terminal reports and key sequences --------------------------------------

std::size_t CallerInput::HoldLimit() const {
  if (tokenizer_.phase() != Tokenizer::Phase::kSequence) return kReportHeld;
  if (pc::IsControlString(tokenizer_.Begun().kind)) return kReportHeld;
  // A key sequence as one key needs nothing of its bytes kept.
  return keys_ == CallerKeys::kTerminal ? std::numeric_limits<std::size_t>::max() : kSequenceHeld;
}

// Whether a complete CSI sequence is one of the terminal's reports, keeping
// a cursor position for the question.
bool CallerInput::IsReport(const pc::EscapeSequence& s) {
  if (s.kind != pc::SequenceKind::kCsi || s.has_intermediate || s.stray_marker || s.sub_parameters)
    return false;
  const std::uint8_t marker = s.private_marker;
  if (marker != 0 && marker != '?' && marker != '>') return false;
  const int numbers = s.Numbers();
  switch (s.final_byte) {
    case 'c':  // device attributes, primary (?) and secondary (>)
      return marker == '?' || marker == '>';
    case 'R':  // cursor position: row ; column, as ESC [ 6 n asks for it
      if (marker == '>' || numbers < 2) return false;
      if (marker == 0 && numbers == 2 && report_count_ < reports_.size())
        reports_[report_count_++] = CursorReport{static_cast<std::uint16_t>(s.Param(0, 0)),
                                                 static_cast<std::uint16_t>(s.Param(1, 0))};
      return true;
    case 'n':  // a status, as ESC [ 5 n asks for it
      return numbers >= 1;
    default:
      return false;
  }
}

namespace {

// The key of a terminal's sequence with kTerminal: cursor-up and -down as
// the menu's keys, when nothing modifies them; any other sequence one key
// that means nothing to the menu.
std::uint8_t KeyOfSequence(const pc::EscapeSequence& s) {
  const bool cursor_key_form = s.kind == pc::SequenceKind::kCsi || s.kind == pc::SequenceKind::kSs3;
  const bool plain = cursor_key_form && s.private_marker == 0 && !s.has_intermediate &&
                     !s.stray_marker && !s.sub_parameters && s.count <= 2 && s.Param(0, 1) == 1 &&
                     s.Param(1, 1) == 1;
  if (plain && s.final_byte == 'A') return CallerInput::kUpKey;
  if (plain && s.final_byte == 'B') return CallerInput::kDownKey;
  return CallerInput::kOtherKey;
}

}  // namespace

// A sequence that is no report, complete or as far as it came (torn off,
// or held when nothing more came).
void CallerInput::TakeKeySequence(const pc::EscapeSequence& sequence, bool complete, Keys& keys) {
  const bool string = pc::IsControlString(sequence.kind);
  if (keys_ == CallerKeys::kTerminal && !string) {
    const bool alt = alt_held_;
    alt_held_ = false;
    TakeUtf8Byte(complete && !alt ? KeyOfSequence(sequence) : kOtherKey, keys);
    return;
  }
  // Every byte a key, as it came; a string begun was never a key sequence.
  ReleaseAlt(keys);
  for (std::uint8_t byte : sequence.bytes()) TakeUtf8Byte(byte, keys);
}

void CallerInput::ReleaseAlt(Keys& keys) {
  if (!alt_held_) return;
  alt_held_ = false;
  TakeUtf8Byte(kEsc, keys);
}

// --- UTF-8 -------------------------------------------------------------------

void CallerInput::TakeUtf8Byte(std::uint8_t byte, Keys& keys) {
  if (!utf8_) {
    keys.Add(byte);
    return;
  }
  switch (utf8_->Take(byte)) {
    case pc::Utf8Decoder::Result::kMore:
      utf8_bytes_[utf8_length_++] = byte;
      return;
    case pc::Utf8Decoder::Result::kCharacter:
      utf8_length_ = 0;
      keys.Add(Cp437KeyOf(utf8_->code_point()));
      return;
    case pc::Utf8Decoder::Result::kInvalid:
      keys.Add(byte);  // a continuation byte alone, or one no character starts with
      return;
    case pc::Utf8Decoder::Result::kBroken:
      ReleaseUtf8(keys);  // a broken sequence: one key per byte
      TakeUtf8Byte(byte, keys);
      return;
  }
}

void CallerInput::ReleaseUtf8(Keys& keys) {
  for (std::size_t i = 0; i < utf8_length_; ++i) keys.Add(utf8_bytes_[i]);
  utf8_length_ = 0;
  if (utf8_) utf8_->Reset();
}

// --- The charset question ----------------------------------------------------

CharsetAnswer JudgeCharsetAnswer(std::span<const CursorReport> reports) {
  CharsetAnswer answer;
  const auto append = [&answer](std::string_view text) {
    for (char ch : text)
      if (answer.length < answer.bytes.size()) answer.bytes[answer.length++] = ch;
  };
  const auto append_number = [&answer](std::uint16_t number) {
    char* const start = answer.bytes.data() + answer.length;
    const auto end = std::to_chars(start, answer.bytes.data() + answer.bytes.size(), number).ptr;
    answer.length += static_cast<std::size_t>(end - start);
  };
  if (reports.empty()) {
    // No terminal that reports its cursor: taken for one that showed the
    // two bytes as two glyphs, which two backspaces and blanks take away.
    append("\b\b  \b\b");
    return answer;
  }
  const CursorReport& before = reports[0];
  std::string_view blanks = "  ";
  if (reports.size() >= 2 && reports[1].row == before.row &&
      reports[1].column == before.column + 1) {
    answer.charset = CallerCharset::kUtf8;
    blanks = " ";
  }
  for (int pass = 0; pass < 2; ++pass) {
    append("\x1b[");
    append_number(before.row);
    append(";");
    append_number(before.column);
    append("H");
    if (pass == 0) append(blanks);
  }
  return answer;
}

}  // namespace dorvane
