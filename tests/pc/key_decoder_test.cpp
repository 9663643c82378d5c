// The key decoder on what terminals send: each case fed whole and then one
// byte per read, the lone-ESC delay against a sequence that follows it, and
// the terminal's own key strings.
#include "pc/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace pc {
namespace {

using Keys = std::vector<std::uint16_t>;

constexpr std::uint16_t F(int number) {
  return ExtendedKey(static_cast<std::uint8_t>(kScanF1 + number - 1));
}

// Feeds the bytes, then lets the decoder's deadline pass, as a quiet line would.
Keys Decode(KeyDecoder& decoder, const std::vector<std::string>& reads, Ms gap_ms) {
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  Ms now = 1000;
  for (const std::string& read : reads) {
    decoder.Feed(read, now, sink);
    now += gap_ms;
  }
  if (decoder.Deadline() != kForever) decoder.Expire(decoder.Deadline(), sink);
  EXPECT_EQ(decoder.Deadline(), kForever) << "nothing may stay pending after the deadline";
  return keys;
}

std::vector<std::string> OneBytePerRead(const std::string& bytes) {
  std::vector<std::string> reads;
  for (char byte : bytes) reads.emplace_back(1, byte);
  return reads;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder whole;
    EXPECT_EQ(Decode(whole, {c.bytes}, 0), c.keys) << "fed whole";
    KeyDecoder split;
    EXPECT_EQ(Decode(split, OneBytePerRead(c.bytes), 1), c.keys) << "fed one byte per read";
  }
}

TEST(KeyDecoderTest, PlainBytesAreCharacters) {
  RunCases({
      {"letters", "aZ9", {'a', 'Z', '9'}},
      {"Enter", "\r", {13}},
      {"BS", "\x08", {8}},
      {"DEL is backspace", "\x7f", {8}},
      {"Tab", "\t", {9}},
      {"Ctrl-C is a byte for the keyboard to judge", "\x03", {3}},
      {"UTF-8 a-umlaut", "\xc3\xa4", {0x84}},
      {"UTF-8 sharp s", "\xc3\x9f", {0xE1}},
      {"UTF-8 box drawing", "\xe2\x94\x80", {0xC4}},
      {"UTF-8 between letters", "a\xc3\xb6z", {'a', 0x94, 'z'}},
      {"no CP437 form is dropped",
       "\xe2\x82\xac"
       "x",
       {'x'}},
      {"four-byte character is dropped",
       "\xf0\x9f\x98\x80"
       "x",
       {'x'}},
      {"stray continuation byte", "\xa4x", {'x'}},
      {"overlong ESC is no ESC", "\xe0\x80\x9bx", {'x'}},
      {"torn UTF-8 then a letter", "\xc3x", {'x'}},
  });
}

TEST(KeyDecoderTest, EscapeSequencesAreExtendedKeys) {
  RunCases({
      {"Up", "\x1b[A", {ExtendedKey(kScanUp)}},
      {"Down", "\x1b[B", {ExtendedKey(kScanDown)}},
      {"Right", "\x1b[C", {ExtendedKey(kScanRight)}},
      {"Left", "\x1b[D", {ExtendedKey(kScanLeft)}},
      {"Up, application mode", "\x1bOA", {ExtendedKey(kScanUp)}},
      {"Down, application mode", "\x1bOB", {ExtendedKey(kScanDown)}},
      {"Right, application mode", "\x1bOC", {ExtendedKey(kScanRight)}},
      {"Left, application mode", "\x1bOD", {ExtendedKey(kScanLeft)}},
      {"Home CSI H", "\x1b[H", {ExtendedKey(kScanHome)}},
      {"Home SS3 H", "\x1bOH", {ExtendedKey(kScanHome)}},
      {"Home 1~", "\x1b[1~", {ExtendedKey(kScanHome)}},
      {"Home 7~", "\x1b[7~", {ExtendedKey(kScanHome)}},
      {"End CSI F", "\x1b[F", {ExtendedKey(kScanEnd)}},
      {"End SS3 F", "\x1bOF", {ExtendedKey(kScanEnd)}},
      {"End 4~", "\x1b[4~", {ExtendedKey(kScanEnd)}},
      {"End 8~", "\x1b[8~", {ExtendedKey(kScanEnd)}},
      {"Insert", "\x1b[2~", {ExtendedKey(82)}},
      {"Delete", "\x1b[3~", {ExtendedKey(83)}},
      {"PgUp", "\x1b[5~", {ExtendedKey(73)}},
      {"PgDn", "\x1b[6~", {ExtendedKey(81)}},
      {"F1 SS3", "\x1bOP", {F(1)}},
      {"F2 SS3", "\x1bOQ", {F(2)}},
      {"F3 SS3", "\x1bOR", {F(3)}},
      {"F4 SS3", "\x1bOS", {F(4)}},
      {"F1 11~", "\x1b[11~", {F(1)}},
      {"F2 12~", "\x1b[12~", {F(2)}},
      {"F3 13~", "\x1b[13~", {F(3)}},
      {"F4 14~", "\x1b[14~", {F(4)}},
      {"F1 linux console", "\x1b[[A", {F(1)}},
      {"F2 linux console", "\x1b[[B", {F(2)}},
      {"F3 linux console", "\x1b[[C", {F(3)}},
      {"F4 linux console", "\x1b[[D", {F(4)}},
      {"F5 linux console", "\x1b[[E", {F(5)}},
      {"F5", "\x1b[15~", {F(5)}},
      {"F6", "\x1b[17~", {F(6)}},
      {"F7", "\x1b[18~", {F(7)}},
      {"F8", "\x1b[19~", {F(8)}},
      {"F9", "\x1b[20~", {F(9)}},
      {"F10", "\x1b[21~", {F(10)}},
      {"F10 is 68", "\x1b[21~", {ExtendedKey(68)}},
      {"keys back to back",
       "\x1b[A\x1b[Bq\x1bOP",
       {ExtendedKey(kScanUp), ExtendedKey(kScanDown), 'q', F(1)}},
  });
}

TEST(KeyDecoderTest, EscapeAloneAltAndUnknownSequences) {
  RunCases({
      {"lone ESC", "\x1b", {27}},
      {"Alt+x gives x", "\x1bx", {'x'}},
      {"Alt+Enter gives Enter", "\x1b\r", {13}},
      {"Alt+a-umlaut", "\x1b\xc3\xa4", {0x84}},
      {"Escape twice", "\x1b\x1b", {27, 27}},
      {"Escape, then Up", "\x1b\x1b[A", {27, ExtendedKey(kScanUp)}},
      {"modified cursor key is swallowed", "\x1b[1;5Ax", {'x'}},
      {"unknown final byte is swallowed", "\x1b[Zx", {'x'}},
      {"unknown SS3 is swallowed", "\x1bOzx", {'x'}},
      {"focus report is swallowed", "\x1b[I", {}},
      {"unknown tilde key is swallowed", "\x1b[99~y", {'y'}},
      {"overlong parameters are swallowed", "\x1b[" + std::string(40, '1') + ";2mx", {'x'}},
      {"a control byte tears a sequence off", "\x1b[1\rx", {13, 'x'}},
      {"an ESC tears a sequence off", "\x1b[1\x1b[B", {ExtendedKey(kScanDown)}},
  });
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheDelay) {
  KeyDecoder decoder;
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  decoder.Feed("\x1b", 5000, sink);
  EXPECT_EQ(decoder.Deadline(), 5000 + kLoneEscapeDelayMs);
  decoder.Expire(5000 + kLoneEscapeDelayMs - 1, sink);
  EXPECT_TRUE(keys.empty()) << "decided before the delay was over";
  decoder.Expire(5000 + kLoneEscapeDelayMs, sink);
  EXPECT_EQ(keys, Keys{27});
  EXPECT_EQ(decoder.Deadline(), kForever);
}

TEST(KeyDecoderTest, SequenceArrivingInPiecesWithinTheDelayIsTheKey) {
  KeyDecoder decoder;
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  decoder.Feed("\x1b", 0, sink);
  decoder.Expire(kLoneEscapeDelayMs - 1, sink);
  decoder.Feed("[", kLoneEscapeDelayMs - 1, sink);
  // Once the sequence has begun, the lone-ESC delay no longer applies.
  decoder.Expire(kLoneEscapeDelayMs + 50, sink);
  decoder.Feed("A", kLoneEscapeDelayMs + 50, sink);
  EXPECT_EQ(keys, Keys{ExtendedKey(kScanUp)});
}

TEST(KeyDecoderTest, ByteAfterTheDelayFollowsAnEscapeKey) {
  // Nobody ran the timer, but the pause was there: ESC was a key of its own.
  KeyDecoder decoder;
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  decoder.Feed("\x1b", 0, sink);
  decoder.Feed("x", kLoneEscapeDelayMs + 1, sink);
  EXPECT_EQ(keys, (Keys{27, 'x'}));
}

TEST(KeyDecoderTest, UnfinishedSequenceIsDroppedAfterItsTimeout) {
  KeyDecoder decoder;
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  decoder.Feed("\x1b[1;", 0, sink);
  EXPECT_EQ(decoder.Deadline(), kPartialSequenceTimeoutMs);
  decoder.Expire(kPartialSequenceTimeoutMs, sink);
  EXPECT_TRUE(keys.empty()) << "a torn sequence is never an Escape key";
  decoder.Feed("q", kPartialSequenceTimeoutMs + 1, sink);
  EXPECT_EQ(keys, Keys{'q'});
}

TEST(KeyDecoderTest, TerminalsOwnStringsComeFirst) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.AddSequence("\x1bOw", kScanEnd));
  EXPECT_TRUE(decoder.AddSequence("\x1b[1~", kScanInsert));
  EXPECT_FALSE(decoder.AddSequence("\x7f", kScanDelete)) << "not a sequence this decoder reads";
  EXPECT_FALSE(
      decoder.AddSequence("\x1b"
                          "a",
                          kScanDelete));
  EXPECT_EQ(Decode(decoder, {"\x1bOw\x1b[1~"}, 0),
            (Keys{ExtendedKey(kScanEnd), ExtendedKey(kScanInsert)}));
  decoder.Reset();
  EXPECT_EQ(Decode(decoder, {"\x1bOw\x1b[1~"}, 0), (Keys{ExtendedKey(kScanHome)}))
      << "Reset drops the added strings";
}

}  // namespace
}  // namespace pc
