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

// Feeds the bytes, then lets the decoder's deadline pass, as a quiet line would.
Keys Decode(KeyDecoder& decoder, const std::vector<std::string>& reads, Ms gap_ms) {
  Keys keys;
  auto sink = [&keys](std::uint16_t key) { keys.push_back(key); };
  // Time is only a number handed to the decoder. With a gap of 1 the bytes come 1 ms apart, which
  // must stay within kLoneEscapeDelayMs, or a split sequence would break into an Escape key and
  // loose characters.
  Ms now = 1000;
  for (const std::string& read : reads) {
    decoder.Feed(read, now, sink);
    now += gap_ms;
  }
  // One call at exactly the deadline must settle what is pending: a trailing ESC becomes key 27
  // only here.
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

// Each half gets a new decoder, so no pending bytes leak across; the split half shows that state
// survives between Feed calls.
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
  // Characters above ASCII come out as CP437 codes: C3 A4 is (3 << 6) + 24 hex = U+00E4, which
  // CP437 holds at 84. The overlong E0 80 9B carries the bits of 1B, yet is dropped. A letter that
  // tears a character off is still delivered.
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

// Every key a terminal family sends for the PC's extended keys, pressed in one
// order: Up, Down, Right, Left, Home, End, Insert, Delete, PgUp, PgDn, then
// F1 to F10. The BIOS scan codes they must give are the PC keyboard's own.
TEST(KeyDecoderTest, EachTerminalFamilysKeysAreTheBiosKeys) {
  // Keys are compared by position, so every family string below must list its keys in this order.
  const Keys kBiosKeys = {
      ExtendedKey(72), ExtendedKey(80), ExtendedKey(77), ExtendedKey(75), ExtendedKey(71),
      ExtendedKey(79), ExtendedKey(82), ExtendedKey(83), ExtendedKey(73), ExtendedKey(81),
      ExtendedKey(59), ExtendedKey(60), ExtendedKey(61), ExtendedKey(62), ExtendedKey(63),
      ExtendedKey(64), ExtendedKey(65), ExtendedKey(66), ExtendedKey(67), ExtendedKey(68),
  };
  const std::string kEditingKeys = "\x1b[2~\x1b[3~\x1b[5~\x1b[6~";
  // The numbering skips 16: F5 is 15 but F6 is 17, so one fixed subtraction cannot turn these
  // numbers into function keys.
  const std::string kF5ToF10 = "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~";
  const std::string kXtermF1ToF4 = "\x1bOP\x1bOQ\x1bOR\x1bOS";
  struct Family {
    const char* name;
    std::string keys;
  };
  // Families differ in the cursor keys, Home and End, and F1 to F4. The linux console also has its
  // own F5, so it spells out F6 to F10 itself; the second [ in its F keys must not end the
  // sequence.
  const Family families[] = {
      {"xterm, normal cursor keys",
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F" + kEditingKeys + kXtermF1ToF4 + kF5ToF10},
      {"xterm, application cursor keys",
       "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF" + kEditingKeys + kXtermF1ToF4 + kF5ToF10},
      {"rxvt and the vt220", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[7~\x1b[8~" + kEditingKeys +
                                 "\x1b[11~\x1b[12~\x1b[13~\x1b[14~" + kF5ToF10},
      {"screen and tmux",
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[1~\x1b[4~" + kEditingKeys + kXtermF1ToF4 + kF5ToF10},
      {"the linux console",
       "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[1~\x1b[4~" + kEditingKeys +
           "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
  };
  std::vector<Case> cases;
  for (const Family& family : families) cases.push_back({family.name, family.keys, kBiosKeys});
  cases.push_back({"keys back to back with a letter",
                   "\x1b[A\x1b[Bq\x1bOP",
                   {ExtendedKey(72), ExtendedKey(80), 'q', ExtendedKey(59)}});
  RunCases(cases);
}

TEST(KeyDecoderTest, EscapeAloneAltAndUnknownSequences) {
  // A swallowed sequence gives neither a key nor stray characters: ESC [ 1 ; 5 A is not Up, and
  // the x after it shows where it ended. A second ESC turns a lone first one into key 27, but an
  // ESC inside a begun sequence discards that sequence without a 27.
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
  // The delay counts from the time given to Feed, and the deadline is inclusive: nothing is
  // decided one millisecond earlier.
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
  // The [ comes in the last millisecond of the delay and replaces the ESC's deadline. The Expire
  // 51 ms later must neither emit 27 nor drop the pending bytes.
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
  // Feed must check its own time against the pending deadline before taking the byte; otherwise
  // ESC and x would join as Alt+x and give only x.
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
  // The q must start afresh: had the old bytes stayed pending, it would end their sequence and be
  // swallowed.
  decoder.Feed("q", kPartialSequenceTimeoutMs + 1, sink);
  EXPECT_EQ(keys, Keys{'q'});
}

TEST(KeyDecoderTest, TerminalsOwnStringsComeFirst) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.AddSequence("\x1bOw", kScanEnd));
  // By default this string is Home, so the entry shows that an added string wins. AddSequence
  // takes the bare scan code; the sink gets an ExtendedKey.
  EXPECT_TRUE(decoder.AddSequence("\x1b[1~", kScanInsert));
  EXPECT_FALSE(decoder.AddSequence("\x7f", kScanDelete)) << "not a sequence this decoder reads";
  // ESC and a letter already reads as Alt with that letter. The literal is split because \x1ba
  // would be one hex escape.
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
