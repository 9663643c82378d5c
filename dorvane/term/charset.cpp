// CP437 to UTF-8 for the caller's screen, UTF-8 back to CP437 keys, the
// filter that takes cursor-position reports out of the input, and the
// judging of the charset question's answer.
#include "dorvane/term/charset.h"

#include <algorithm>
#include <charconv>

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

bool IsDigit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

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

void CallerInput::Configure(bool utf8) {
  *this = CallerInput{};
  SetDecoder(utf8);
}

void CallerInput::SetDecoder(bool utf8) {
  if (utf8)
    utf8_.emplace(pc::Utf8Check::kStrict);
  else
    utf8_.reset();
  utf8_length_ = 0;
}

void CallerInput::Take(std::uint8_t byte, Keys& keys) {
  TakeReportByte(byte, keys);
}

void CallerInput::Release(Keys& keys) {
  ReleaseReport(keys);
  ReleaseUtf8(keys);
}

// --- Terminal reports --------------------------------------------------------

bool CallerInput::Hold(std::uint8_t byte, std::size_t most) {
  if (report_length_ >= most) return false;
  report_bytes_[report_length_++] = byte;
  return true;
}

// The final byte of ESC [ marker numbers: whether it makes the sequence a
// report of the terminal's, keeping a cursor position for the question.
bool CallerInput::EndsReport(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'c':  // device attributes, primary (?) and secondary (>)
      return marker_ == '?' || marker_ == '>';
    case 'R':  // cursor position: row ; column, as ESC [ 6 n asks for it
      if (marker_ == '>' || numbers_ < 2) return false;
      if (marker_ == 0 && numbers_ == 2 && report_count_ < reports_.size())
        reports_[report_count_++] = CursorReport{values_[0], values_[1]};
      return true;
    case 'n':  // a status, as ESC [ 5 n asks for it
      return numbers_ >= 1;
    default:
      return false;
  }
}

void CallerInput::TakeReportByte(std::uint8_t byte, Keys& keys) {
  switch (report_state_) {
    case ReportState::kGround:
      if (byte == kEsc) {
        Hold(byte, kReportHeld);
        report_state_ = ReportState::kEsc;
        return;
      }
      TakeUtf8Byte(byte, keys);
      return;
    case ReportState::kEsc:
      if (byte == '[') {
        Hold(byte, kReportHeld);
        marker_ = 0;
        numbers_ = 0;
        in_number_ = false;
        values_ = {};
        report_state_ = ReportState::kCsi;
        return;
      }
      if (byte == 'P' || byte == ']') {
        Hold(byte, kReportHeld);
        osc_ = byte == ']';
        report_state_ = ReportState::kString;
        return;
      }
      break;
    case ReportState::kCsi:
      if ((byte == '?' || byte == '>') && report_length_ == 2 && Hold(byte, kSequenceHeld)) {
        marker_ = byte;
        return;
      }
      if (IsDigit(byte) && Hold(byte, kSequenceHeld)) {
        if (!in_number_) ++numbers_;
        in_number_ = true;
        if (numbers_ <= values_.size()) {
          std::uint16_t& value = values_[numbers_ - 1];
          value = static_cast<std::uint16_t>(std::min(value * 10 + (byte - '0'), 9999));
        }
        return;
      }
      if (byte == ';' && Hold(byte, kSequenceHeld)) {
        if (!in_number_) ++numbers_;  // an empty number counts
        in_number_ = false;
        return;
      }
      if (EndsReport(byte)) {
        report_length_ = 0;
        report_state_ = ReportState::kGround;
        return;
      }
      break;
    case ReportState::kString:
      if (osc_ && byte == 0x07) {
        report_length_ = 0;
        report_state_ = ReportState::kGround;
        return;
      }
      if (byte == kEsc && Hold(byte, kReportHeld)) {
        report_state_ = ReportState::kStringEsc;
        return;
      }
      if (Hold(byte, kReportHeld)) return;
      break;  // never ended within its room: keys after all
    case ReportState::kStringEsc:
      if (byte == '\\') {
        report_length_ = 0;
        report_state_ = ReportState::kGround;
        return;
      }
      break;
  }
  // Not a report after all (a cursor key, a lone ESC and a key): what was
  // held are the caller's keys, and this byte starts afresh.
  ReleaseReport(keys);
  TakeReportByte(byte, keys);
}

void CallerInput::ReleaseReport(Keys& keys) {
  const std::size_t length = report_length_;
  report_length_ = 0;
  report_state_ = ReportState::kGround;
  for (std::size_t i = 0; i < length; ++i) TakeUtf8Byte(report_bytes_[i], keys);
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
