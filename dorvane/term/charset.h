// The caller's character set: the door's CP437 bytes as UTF-8 for a caller
// whose terminal decodes UTF-8, what such a caller types turned back into
// CP437 keys, and the cursor-position question that tells the two apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/clock.h"
#include "pc/escape_tokenizer.h"
#include "pc/utf8.h"

namespace dorvane {

enum class CallerCharset : std::uint8_t {
  kCp437,  // bytes pass unchanged both ways
  kUtf8,
  kAuto,  // asked of the caller's terminal as the line opens
};

// What one door byte becomes on a UTF-8 caller's line: a byte below 0x80
// (a control, and every byte of an escape sequence) stays itself, the others
// are the UTF-8 of their CP437 glyph. None of these bytes is 0xFF, so a
// telnet line has nothing to double.
struct WireGlyph {
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t length = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};
const WireGlyph& Utf8OfCp437(std::uint8_t byte);
// The whole table of either: what each door byte is on a UTF-8 caller's
// wire, with controls as themselves or as their glyphs.
using WireTable = std::array<WireGlyph, 256>;
const WireTable& Utf8Table(bool controls_as_glyphs);

// A byte that a terminal takes as a control: C0 (0x00 to 0x1F) and DEL.
constexpr bool IsControlByte(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}
// What a control byte in a board's text becomes on a CP437 caller's line:
// a question mark, as for any character the door cannot show.
inline constexpr std::uint8_t kControlStandIn = '?';
// Every byte as the UTF-8 of its CP437 glyph, the controls' glyphs (the
// smiley of 0x01, the arrow of 0x1B, the house of 0x7F) included.
const WireGlyph& Utf8GlyphOfCp437(std::uint8_t byte);

// The key a typed character gives the door: ASCII as it is, a glyph of a
// byte 0x80 to 0xFF that byte, anything else '?' (one key all the same).
std::uint8_t Cp437KeyOf(char32_t code_point);

// A cursor-position report, ESC [ row ; column R.
struct CursorReport {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  bool operator==(const CursorReport&) const = default;
};

// How the caller's key sequences reach the door (DORVANE_CALLER_KEYS).
enum class CallerKeys : std::uint8_t {
  kBytes,     // every byte a key, the bytes of a cursor key included
  kTerminal,  // each key sequence of a terminal one key: cursor-up 8, down 2, any other 0
};

// The caller's bytes (after telnet) as the door's keys. With UTF-8 a
// character of several bytes is one key; a malformed sequence is one key per
// byte. What the caller's terminal answers by itself is never a key: its
// reports are dropped whole, whenever they come (device attributes
// ESC [ ? ... c and ESC [ > ... c, a cursor position ESC [ row ; column R,
// a status ESC [ ... n, and the strings ESC P ... and ESC ] ... up to their
// terminator, ESC \ or for the latter BEL); the first two cursor positions
// are kept for the charset question. Bytes that may still become part of a
// character, a report or a key sequence are held back until the next byte
// decides, or until Release (the line decides when: at the end of a read,
// or once a serial line has been quiet for a few characters' time; a
// character begun may wait longer, kHoldMs).
// Whatever a person can type stays a key: with kBytes a cursor key is its
// bytes, with kTerminal one key, Up and Down the menu's own 8 and 2, every
// other sequence 0 (ESC before one, Alt with the key, included); ESC alone
// and every byte typed outside a sequence stay as they are.
class CallerInput {
 public:
  // A DCS or OSC string up to its terminator (longer ones are keys after
  // all), and a UTF-8 character but its last byte.
  static constexpr std::size_t kReportHeld = 256;
  static constexpr std::size_t kUtf8Held = 3;
  static constexpr std::size_t kMaxHeld = kReportHeld + kUtf8Held;
  // How long a UTF-8 character begun waits for its other bytes, which a
  // read may cut off from it (a paste); a sequence never waits so long.
  static constexpr pc::Ms kHoldMs = 100;
  // The keys of a terminal's key sequences with kTerminal: cursor-up and
  // cursor-down are the menu's own keys, every other sequence a key that
  // the menu ignores and that is a list's "any key".
  static constexpr std::uint8_t kUpKey = '8';
  static constexpr std::uint8_t kDownKey = '2';
  static constexpr std::uint8_t kOtherKey = 0;

  // The keys one step yields: never more than the bytes held before it and
  // the byte taken.
  struct Keys {
    std::array<std::uint8_t, kMaxHeld + 1> bytes{};
    std::size_t count = 0;
    void Add(std::uint8_t key) { bytes[count++] = key; }
    std::span<const std::uint8_t> view() const { return {bytes.data(), count}; }
  };

  void Configure(bool utf8, CallerKeys keys = CallerKeys::kBytes);
  // Turns the UTF-8 decoding on or off once the question is answered; the
  // report filter goes on as it was.
  void SetUtf8(bool utf8) { SetDecoder(utf8); }

  void Take(std::uint8_t byte, Keys& keys);
  // The held bytes become keys: as they are, or a key sequence begun as its key.
  void Release(Keys& keys);
  // As Release, but a UTF-8 character begun is still held: the end of a
  // read, which a key sequence or a report never runs past.
  void ReleaseSequence(Keys& keys);
  // How many keys the bytes held back may yet become, at most.
  std::size_t Held() const;

  // The reports dropped so far, the first two of them.
  std::span<const CursorReport> Reports() const { return {reports_.data(), report_count_}; }
  // Every byte held and every state alike (a fresh one equals a fresh one).
  bool operator==(const CallerInput&) const = default;

 private:
  class Events;  // the tokenizer's events turned into keys
  // What a caller's terminal sends: its keys (CSI and SS3 keys, the linux
  // console's F1 to F5) and its reports (CSI, DCS and OSC strings); a
  // control tears a sequence off, as in a key.
  static constexpr pc::EscapeGrammar kGrammar{
      .colon_parameters = true, .ss3 = true, .linux_keys = true, .strings = "P]"};
  // A control sequence that is a report holds no more than this.
  static constexpr std::size_t kSequenceHeld = 64;

  // The most bytes the sequence begun may hold before it is keys after all.
  std::size_t HoldLimit() const;
  bool IsReport(const pc::EscapeSequence& sequence);
  void TakeKeySequence(const pc::EscapeSequence& sequence, bool complete, Keys& keys);
  void ReleaseAlt(Keys& keys);
  void TakeUtf8Byte(std::uint8_t byte, Keys& keys);
  void ReleaseUtf8(Keys& keys);
  void SetDecoder(bool utf8);

  using Tokenizer = pc::EscapeTokenizer<kGrammar>;
  Tokenizer tokenizer_;
  CallerKeys keys_ = CallerKeys::kBytes;
  // kTerminal: an ESC right before another ESC, held until it is known
  // whether a key sequence follows (Alt with that key).
  bool alt_held_ = false;
  std::array<CursorReport, 2> reports_{};
  std::size_t report_count_ = 0;

  // The UTF-8 decoder of a caller who types UTF-8 (an empty optional: every
  // byte is a key as it is), and the bytes of the character begun.
  std::optional<pc::Utf8Decoder> utf8_;
  std::array<std::uint8_t, kUtf8Held> utf8_bytes_{};
  std::size_t utf8_length_ = 0;
};

// The question asked of an auto caller's terminal: where the cursor is,
// then one character of two UTF-8 bytes ("ä"), then where it is now. A
// UTF-8 terminal moves one column, any other two.
inline constexpr std::string_view kCharsetQuestion = "\x1b[6n\xC3\xA4\x1b[6n";
inline constexpr pc::Ms kCharsetAnswerMs = 500;

// What the answer says: the charset, and the bytes that put the cursor back
// and erase what the test character left on the caller's screen.
struct CharsetAnswer {
  CallerCharset charset = CallerCharset::kCp437;
  std::array<char, 32> bytes{};
  std::size_t length = 0;
  std::string_view cleanup() const { return {bytes.data(), length}; }
};
// Judges the reports that came in time (none, one or two): UTF-8 only when
// both came and the second stands one column right of the first.
CharsetAnswer JudgeCharsetAnswer(std::span<const CursorReport> reports);

}  // namespace dorvane
