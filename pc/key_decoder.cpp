// The key decoder's state machine and the table of key sequences that common
// terminals send (xterm and its kin, rxvt, screen and tmux, the linux console).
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

bool IsParameterByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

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

void KeyDecoder::ToGround() {
  key_ = KeyInProgress{};
}

void KeyDecoder::Feed(std::string_view bytes, Ms now_ms, KeySink emit) {
  for (char byte : bytes) {
    // A pause longer than the deadline happened before this byte, even if
    // nobody called Expire in between.
    if (key_.deadline_ms <= now_ms) Expire(now_ms, emit);
    Take(static_cast<std::uint8_t>(byte), now_ms, emit);
  }
}

void KeyDecoder::Expire(Ms now_ms, KeySink emit) {
  if (key_.deadline_ms > now_ms) return;
  const bool lone_escape = key_.state == State::kEscape;
  ToGround();
  if (lone_escape) emit(CharKey(kEsc));
}

void KeyDecoder::StartSequence(State state, Ms now_ms) {
  ToGround();
  key_.state = state;
  Collect(kEsc);
  key_.deadline_ms = now_ms + kPartialSequenceTimeoutMs;
}

void KeyDecoder::Collect(std::uint8_t byte) {
  if (key_.length < kMaxSequenceBytes)
    key_.sequence[key_.length++] = static_cast<char>(byte);
  else
    key_.overlong = true;
}

int KeyDecoder::ScanOf(std::string_view sequence) const {
  for (int i = 0; i < added_count_; ++i)
    if (sequence == std::string_view(added_[i].bytes.data(), added_[i].length))
      return added_[i].scan;
  for (const KeySequence& known : kDefaultSequences)
    if (sequence == known.bytes) return known.scan;
  return -1;
}

void KeyDecoder::FinishSequence(KeySink emit) {
  // A sequence nobody knows (a modified cursor key, a reply to a query) is
  // dropped whole: read as ESC and letters it would end menus and pictures.
  const int scan = key_.overlong ? -1 : ScanOf(std::string_view(key_.sequence.data(), key_.length));
  ToGround();
  if (scan >= 0) emit(ExtendedKey(static_cast<std::uint8_t>(scan)));
}

void KeyDecoder::Take(std::uint8_t byte, Ms now_ms, KeySink emit) {
  switch (key_.state) {
    case State::kGround:
      TakeGround(byte, now_ms, emit);
      return;

    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        StartSequence(byte == '[' ? State::kCsi : State::kSs3, now_ms);
        Collect(byte);
      } else if (byte == kEsc) {
        // Escape pressed twice: the first is a key, the second may begin a sequence.
        emit(CharKey(kEsc));
        key_.deadline_ms = now_ms + kLoneEscapeDelayMs;
      } else {
        // Alt plus a key: the key alone.
        ToGround();
        TakeGround(byte, now_ms, emit);
      }
      return;

    case State::kCsi:
      if (byte == '[' && key_.length == 2) {
        Collect(byte);
        key_.state = State::kCsiLinux;
        return;
      }
      [[fallthrough]];
    case State::kSs3:
      if (IsParameterByte(byte)) {
        Collect(byte);
        return;
      }
      [[fallthrough]];
    case State::kCsiLinux:
      if (IsFinalByte(byte)) {
        Collect(byte);
        FinishSequence(emit);
        return;
      }
      // A control byte cannot be inside a sequence: the sequence was torn
      // off, and the byte starts afresh.
      ToGround();
      TakeGround(byte, now_ms, emit);
      return;

    case State::kUtf8:
      switch (key_.utf8.Take(byte)) {
        case Utf8Decoder::Result::kMore:
          return;
        case Utf8Decoder::Result::kCharacter: {
          const char32_t code_point = key_.utf8.code_point();
          ToGround();
          // An overlong form of an ASCII byte is not a character typed.
          if (code_point < 0x80) return;
          const int cp437 = Cp437FromUnicode(code_point);
          if (cp437 > 0) emit(CharKey(static_cast<std::uint8_t>(cp437)));
          return;
        }
        case Utf8Decoder::Result::kInvalid:
        case Utf8Decoder::Result::kBroken:
          break;
      }
      ToGround();
      TakeGround(byte, now_ms, emit);
      return;
  }
}

void KeyDecoder::TakeGround(std::uint8_t byte, Ms now_ms, KeySink emit) {
  if (byte == kEsc) {
    key_.state = State::kEscape;
    key_.deadline_ms = now_ms + kLoneEscapeDelayMs;
    return;
  }
  if (byte < 0x80) {
    // Backspace comes as BS or DEL depending on the terminal; the PC has BS.
    emit(CharKey(byte == 0x7F ? 0x08 : byte));
    return;
  }
  // UTF-8 lead bytes; stray continuation bytes and overlong leads are dropped.
  if (key_.utf8.Take(byte) != Utf8Decoder::Result::kMore) {
    key_.utf8.Reset();
    return;
  }
  key_.state = State::kUtf8;
}

}  // namespace pc
