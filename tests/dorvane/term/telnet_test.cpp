// The telnet input parser: byte streams and the data they carry, each fed
// whole and split at every position, since a line delivers fragments.
#include "dorvane/term/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dorvane {
namespace {

// Runs the bytes through the parser one at a time and collects what it releases as data. The
// parser comes in by reference, so a command or CR left pending at the end of one call is still
// pending in the next.
std::string Feed(TelnetParser& parser, std::string_view bytes) {
  std::string data;
  for (char ch : bytes) {
    std::uint8_t out = 0;
    // The out byte counts only when Take returns true; bytes that belong to a command add nothing.
    if (parser.Take(static_cast<std::uint8_t>(ch), &out)) data.push_back(static_cast<char>(out));
  }
  return data;
}

// Named bytes, so a stream reads as what it is.
#define IAC "\xFF"
#define WILL "\xFB"
#define WONT "\xFC"
#define DO "\xFD"
#define DONT "\xFE"
#define SB "\xFA"
#define SE "\xF0"
#define NOP "\xF1"
#define GA "\xF9"
#define AYT "\xF6"

TEST(TelnetParser, TakesCommandsOutOfTheData) {
  struct Case {
    const char* name;
    // A std::string, because some streams hold NUL bytes: with the s suffix the literal keeps its
    // full length, where a plain char pointer would end at the first NUL.
    std::string line;
    std::string data;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"plain bytes", "ab1", "ab1"},
      {"doubled IAC is one 255", "a" IAC IAC "b",
       "a\xFF"
       "b"},
      {"two 255s", IAC IAC IAC IAC, "\xFF\xFF"},
      {"WILL ECHO",
       "a" IAC WILL "\x01"
       "b",
       "ab"},
      {"WONT, DO, DONT",
       IAC WONT "\x03" IAC DO "\x18" IAC DONT "\x1F"
                "x",
       "x"},
      {"option byte 255 is an option, not data", IAC DO IAC "z", "z"},
      {"subnegotiation", "a" IAC SB "\x1F\x00\x50\x00\x18" IAC SE "b"s, "ab"},
      {"doubled IAC inside a subnegotiation", IAC SB "\x18" IAC IAC "xy" IAC SE "k", "k"},
      {"subnegotiation left open: the next command ends it",
       IAC SB "\x18\x00vt100" IAC WILL "\x01"
              "q"s,
       "q"},
      {"NOP, GA, AYT consumed", "a" IAC NOP "b" IAC GA "c" IAC AYT, "abc"},
      {"a stray SE is a command too", IAC SE "a", "a"},
      {"CR NUL is CR", "a\r\0b"s, "a\rb"},
      {"CR LF is CR", "a\r\nb", "a\rb"},
      {"lone CR stays", "\rb", "\rb"},
      {"LF alone stays", "\n\n", "\n\n"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"NUL alone stays", "\0a"s, "\0a"s},
      {"CR then a command then LF", "\r" IAC NOP "\n", "\r"},
      {"CR then 255 then LF", "\r" IAC IAC "\n", "\r\xFF\n"},
      {"every command byte after IAC",
       IAC "\xF2" IAC "\xF3" IAC "\xF4" IAC "\xF5"
           "!",
       "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetParser whole;
    EXPECT_EQ(Feed(whole, c.line), c.data);
    // Both halves are non-empty: "ab1" is cut after 1 and after 2. With "a" IAC IAC "b" cut after
    // 2, the first call yields "a" and the second, starting inside the pair, yields 255 and "b".
    for (std::size_t cut = 1; cut < c.line.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "split after byte " << cut);
      // A new parser for each cut, so that no state from the previous split leaks in.
      TelnetParser split;
      std::string data = Feed(split, std::string_view(c.line).substr(0, cut));
      data += Feed(split, std::string_view(c.line).substr(cut));
      EXPECT_EQ(data, c.data);
    }
  }
}

TEST(TelnetParser, EveryByteValueSurvivesWhenEscaped) {
  std::string line;
  std::string expected;
  for (int value = 0; value < 256; ++value) {
    if (value == 13) continue;  // CR would swallow a following NUL or LF
    line.push_back(static_cast<char>(value));
    // A single 255 would start a command, so it goes in twice and is expected once: 256 bytes in,
    // 255 out.
    if (value == 0xFF) line.push_back(static_cast<char>(value));
    expected.push_back(static_cast<char>(value));
  }
  TelnetParser parser;
  EXPECT_EQ(Feed(parser, line), expected);
}

TEST(TelnetParser, CharacterModeGreetingIsThreeCommands) {
  // Built from the whole range, so an extra byte at the end, even a NUL, would fail the
  // comparison.
  const std::string greeting(std::begin(kTelnetCharacterMode), std::end(kTelnetCharacterMode));
  EXPECT_EQ(greeting, IAC WILL "\x01" IAC WILL "\x03" IAC DO "\x03");
}

}  // namespace
}  // namespace dorvane
