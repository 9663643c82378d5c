// The key decoder's rules for the tokenizer's events, its deadlines, and the
// table of key sequences that common terminals send (xterm and its kin,
// rxvt, screen and tmux, the linux console).
#include "pc/key_decoder.h"

#include <algorithm>

#include "pc/cp437.h"
#include "pc/keyboard.h"

namespace pc {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

constexpr std::uint8_t FunctionKey(int number) {
  return static_cast<std::uint8_t>(kScanF1 + number - 1);
}

struct KeySequence {
  std::string_view bytes;
  std::uint8_t scan;
};

// Cursor keys come as ESC [ x in normal mode and ESC O x in application mode;
// Home and End have four spellings between the terminal families.
constexpr KeySequence kDefaultSequences[] = {
    {"\x1b[A", kScanUp},          {"\x1bOA", kScanUp},          {"\x1b[B", kScanDown},
    {"\x1bOB", kScanDown},        {"\x1b[C", kScanRight},       {"\x1bOC", kScanRight},
    {"\x1b[D", kScanLeft},        {"\x1bOD", kScanLeft},        {"\x1b[H", kScanHome},
    {"\x1bOH", kScanHome},        {"\x1b[1~", kScanHome},       {"\x1b[7~", kScanHome},
    {"\x1b[F", kScanEnd},         {"\x1bOF", kScanEnd},         {"\x1b[4~", kScanEnd},
    {"\x1b[8~", kScanEnd},        {"\x1b[2~", kScanInsert},     {"\x1b[3~", kScanDelete},
    {"\x1b[5~", kScanPageUp},     {"\x1b[6~", kScanPageDown},   {"\x1bOP", FunctionKey(1)},
    {"\x1b[11~", FunctionKey(1)}, {"\x1b[[A", FunctionKey(1)},  {"\x1bOQ", FunctionKey(2)},
    {"\x1b[12~", FunctionKey(2)}, {"\x1b[[B", FunctionKey(2)},  {"\x1bOR", FunctionKey(3)},
    {"\x1b[13~", FunctionKey(3)}, {"\x1b[[C", FunctionKey(3)},  {"\x1bOS", FunctionKey(4)},
    {"\x1b[14~", FunctionKey(4)}, {"\x1b[[D", FunctionKey(4)},  {"\x1b[15~", FunctionKey(5)},
    {"\x1b[[E", FunctionKey(5)},  {"\x1b[17~", FunctionKey(6)}, {"\x1b[18~", FunctionKey(7)},
    {"\x1b[19~", FunctionKey(8)}, {"\x1b[20~", FunctionKey(9)}, {"\x1b[21~", FunctionKey(10)},
};

}  // namespace

bool KeyDecoder::AddSequence(std::string_view bytes, std::uint8_t scan) {
  if (bytes.size() < 3 || bytes.size() > kMaxSequenceBytes) return false;
  if (static_cast<std::uint8_t>(bytes[0]) != kEsc || (bytes[1] != '[' && bytes[1] != 'O'))
    return false;
  if (added_count_ == kMaxAddedSequences) return false;
  Added& added = added_[added_count_++];
  std::copy(bytes.begin(), bytes.end(), added.bytes.begin());
  added.length = bytes.size();
  added.scan = scan;
  return true;
}

void KeyDecoder::Reset() {
  *this = KeyDecoder{};
}

// The tokenizer's events of one Feed or Expire, with the sink they go to.
class KeyDecoder::Events final : public EscapeHandler {
 public:
  Events(KeyDecoder& decoder, KeySink emit) : decoder_(decoder), emit_(emit) {}
  void Text(std::uint8_t byte) override { decoder_.TakeCharacter(byte, emit_); }
  void Control(std::uint8_t byte) override { decoder_.TakeCharacter(byte, emit_); }
  void LoneEscape(int next) override {
    // Escape pressed twice, or with nothing after it in time: the Escape
    // key. Alt plus a key sends ESC and the key: the key alone follows.
    if (next == kNoByte || next == kEsc) emit_(CharKey(kEsc));
  }
  void Sequence(const EscapeSequence& sequence) override { decoder_.TakeSequence(sequence, emit_); }
  // A sequence torn off or never finished is dropped; the byte that tore
  // it off comes as an event of its own.
  void Unfinished(const EscapeSequence&) override {}

 private:
  KeyDecoder& decoder_;
  KeySink emit_;
};

void KeyDecoder::Feed(std::string_view bytes, Ms now_ms, KeySink emit) {
  for (char byte : bytes) {
    // A pause longer than the deadline happened before this byte, even if
    // nobody called Expire in between.
    if (deadline_ms_ <= now_ms) Expire(now_ms, emit);
    Take(static_cast<std::uint8_t>(byte), now_ms, emit);
  }
}

void KeyDecoder::Expire(Ms now_ms, KeySink emit) {
  if (deadline_ms_ > now_ms) return;
  deadline_ms_ = kForever;
  Events events(*this, emit);
  tokenizer_.Flush(events);
}

void KeyDecoder::Take(std::uint8_t byte, Ms now_ms, KeySink emit) {
  // An ESC breaks off a character begun.
  if (byte == kEsc) utf8_.Reset();
  const Tokenizer::Phase before = tokenizer_.phase();
  Events events(*this, emit);
  tokenizer_.Feed(byte, events);
  switch (tokenizer_.phase()) {
    case Tokenizer::Phase::kGround:
      deadline_ms_ = kForever;
      return;
    case Tokenizer::Phase::kEscape:
      // An ESC: a key of its own unless a sequence follows soon.
      if (byte == kEsc) deadline_ms_ = now_ms + kLoneEscapeDelayMs;
      return;
    case Tokenizer::Phase::kSequence:
      // ESC [ or ESC O: the rest of the key must follow within the timeout.
      if (before == Tokenizer::Phase::kEscape) deadline_ms_ = now_ms + kPartialSequenceTimeoutMs;
      return;
  }
}

int KeyDecoder::ScanOf(std::string_view sequence) const {
  for (int i = 0; i < added_count_; ++i)
    if (sequence == std::string_view(added_[i].bytes.data(), added_[i].length))
      return added_[i].scan;
  for (const KeySequence& known : kDefaultSequences)
    if (sequence == known.bytes) return known.scan;
  return -1;
}

void KeyDecoder::TakeSequence(const EscapeSequence& sequence, KeySink emit) const {
  // A sequence nobody knows (a modified cursor key, a reply to a query) is
  // dropped whole: read as ESC and letters it would end menus and pictures.
  const std::span<const std::uint8_t> bytes = sequence.bytes();
  if (sequence.cut() || bytes.size() > kMaxSequenceBytes) return;
  const int scan =
      ScanOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (scan >= 0) emit(ExtendedKey(static_cast<std::uint8_t>(scan)));
}

void KeyDecoder::TakeCharacter(std::uint8_t byte, KeySink emit) {
  if (utf8_.InCharacter()) {
    switch (utf8_.Take(byte)) {
      case Utf8Decoder::Result::kMore:
        return;
      case Utf8Decoder::Result::kCharacter: {
        const char32_t code_point = utf8_.code_point();
        // An overlong form of an ASCII byte is not a character typed.
        if (code_point < 0x80) return;
        const int cp437 = Cp437FromUnicode(code_point);
        if (cp437 > 0) emit(CharKey(static_cast<std::uint8_t>(cp437)));
        return;
      }
      case Utf8Decoder::Result::kInvalid:
      case Utf8Decoder::Result::kBroken:
        // The character is dropped; the byte starts afresh.
        utf8_.Reset();
        break;
    }
  }
  if (byte < 0x80) {
    // Backspace comes as BS or DEL depending on the terminal; the PC has BS.
    emit(CharKey(byte == 0x7F ? 0x08 : byte));
    return;
  }
  // UTF-8 lead bytes; stray continuation bytes and overlong leads are dropped.
  if (utf8_.Take(byte) != Utf8Decoder::Result::kMore) utf8_.Reset();
}

}  // namespace pc
