// Output routing and the ANSI sequences of the door's screens.
#include "dorvane/term/output.h"

#include <array>
#include <charconv>
#include <cstring>

#include "dorvane/term/charset.h"
#include "dorvane/term/fossil.h"
#include "pc/ansi_console.h"
#include "pc/fatal.h"

namespace dorvane {

OutputChannels OutputMode = OutputChannels::kLocalAndCaller;

namespace {

// Each sequence is built here whole before it is sent. The door's longest
// is a colour of 14 bytes: one that does not fit is a programming error.
struct SequenceBuffer {
  std::array<char, 255> bytes{};
  std::size_t length = 0;
  void Append(std::string_view text) {
    if (text.size() > bytes.size() - length)
      pc::TableFull("the sequence buffer", static_cast<int>(bytes.size()));
    std::memcpy(bytes.data() + length, text.data(), text.size());
    length += text.size();
  }
  std::string_view view() const { return {bytes.data(), length}; }
};

template <typename Number>
void AppendNumber(SequenceBuffer& buffer, Number value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  buffer.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

SequenceBuffer BuildGoto(std::uint8_t column, std::uint8_t row) {
  SequenceBuffer b;
  b.Append("\x1b[");
  AppendNumber(b, row);
  b.Append(";");
  AppendNumber(b, column);
  b.Append("H");
  return b;
}

SequenceBuffer BuildColor(std::uint8_t foreground, std::uint8_t background) {
  SequenceBuffer b;
  b.Append("\x1b[");
  b.Append(background > 7 ? "5;" : "0;");
  b.Append(foreground > 7 ? "1;" : "2;");
  AppendNumber(b, 30 + AnsiColorMap[foreground % 8]);
  b.Append(";");
  AppendNumber(b, 40 + AnsiColorMap[background % 8]);
  b.Append("m");
  return b;
}

// A sequence goes to the caller whole: what the driver's buffer cannot take
// now is offered again until it is all gone or the line has dropped, since a
// cut sequence would garble the caller's screen.
void SendSequence(const SequenceBuffer& sequence) {
  pc::ConOut().Write(sequence.view());
  if (OutputMode != OutputChannels::kLocalAndCaller) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(sequence.bytes.data());
  std::uint16_t sent = 0;
  const auto total = static_cast<std::uint16_t>(sequence.length);
  while (sent < total) {
    const std::uint16_t taken =
        FossilSendBlock(bytes + sent, static_cast<std::uint16_t>(total - sent));
    sent = static_cast<std::uint16_t>(sent + std::min<std::uint16_t>(taken, total - sent));
    if (taken == 0 && !CarrierDetect()) return;
    if (taken == 0) FossilSendChar(bytes[sent++]);  // waits for room
  }
}

}  // namespace

void OpenConOut() {
  pc::ConOut().Reset();
}

void SendStr(std::string_view text) {
  pc::ConOut().Write(text);
  if (OutputMode != OutputChannels::kLocalAndCaller) return;
  for (char ch : text) FossilSendChar(static_cast<std::uint8_t>(ch));
}

void SendBoardText(std::string_view text) {
  pc::ConOut().Write(text);
  if (OutputMode != OutputChannels::kLocalAndCaller) return;
  for (char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (IsControlByte(byte))
      FossilSendGlyph(byte);
    else
      FossilSendChar(byte);
  }
}

void AnsiGotoXY(std::uint8_t column, std::uint8_t row) {
  SendSequence(BuildGoto(column, row));
}

void AnsiColor(std::uint8_t foreground, std::uint8_t background) {
  SendSequence(BuildColor(foreground, background));
}

void AnsiClrEol() {
  SequenceBuffer b;
  b.Append("\x1b[K");
  SendSequence(b);
}

void ClearRows(std::uint8_t first, std::uint8_t last) {
  for (int row = first; row <= last; ++row) {
    AnsiGotoXY(1, static_cast<std::uint8_t>(row));
    AnsiClrEol();
  }
}

Text IntToStr(std::int32_t value) {
  SequenceBuffer b;
  AppendNumber(b, value);
  return Text(b.view());
}

void ResetOutput() {
  OutputMode = OutputChannels::kLocalAndCaller;
}

}  // namespace dorvane
