// The telnet input parser: byte streams and the data they carry, each fed
// whole and split at every position, since a line delivers fragments.
#include "dorvane/term/telnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    if (value == 0xFF) line.push_back(static_cast<char>(value));
    expected.push_back(static_cast<char>(value));
  }
  TelnetParser parser;
  EXPECT_EQ(Feed(parser, line), expected);
}

// Options by number, as the cases name them.
#define BINARY "\x00"
#define ECHO "\x01"
#define SGA "\x03"
#define TM "\x06"
#define TTYPE "\x18"
#define NAWS "\x1F"
#define TSPEED "\x20"
#define LINEMODE "\x22"
#define OLD_ENVIRON "\x24"
#define NEW_ENVIRON "\x27"

// Every command the door's negotiation has queued, in order, taken off it.
std::string Commands(TelnetOptions& options) {
  std::string sent;
  while (options.HasCommands()) {
    const auto command = options.TakeCommand();
    sent.append(command.begin(), command.end());
  }
  return sent;
}

// The door's side of the negotiation, where it negotiates: what the client
// sends, step by step, and what the door says after each step (everything
// queued by then goes out between the steps).
TEST(TelnetOptions, AnswersEachRequestOnceByTheQMethod) {
  using namespace std::string_literals;
  struct Step {
    std::string client;
    std::string door;
  };
  struct Case {
    const char* name;
    bool door_asks;  // the door's own character-mode requests, queued first
    std::vector<Step> steps;
  };
  const std::string greeting = IAC WILL ECHO IAC WILL SGA IAC DO SGA;
  const Case cases[] = {
      {"a window size offered is refused", false, {{IAC WILL NAWS, IAC DONT NAWS}}},
      {"binary both ways is taken",
       false,
       {{IAC DO BINARY ""s, IAC WILL BINARY ""s}, {IAC WILL BINARY ""s, IAC DO BINARY ""s}}},
      {"terminal type, speed and environment are refused, each once",
       false,
       {{IAC WILL TTYPE IAC WILL TSPEED IAC WILL NEW_ENVIRON,
         IAC DONT TTYPE IAC DONT TSPEED IAC DONT NEW_ENVIRON}}},
      {"what the door does not do is refused",
       false,
       {{IAC DO TTYPE IAC DO NAWS IAC DO TM IAC DO LINEMODE,
         IAC WONT TTYPE IAC WONT NAWS IAC WONT TM IAC WONT LINEMODE}}},
      {"the client may not echo as well", false, {{IAC WILL ECHO, IAC DONT ECHO}}},
      {"line mode is refused", false, {{IAC WILL LINEMODE, IAC DONT LINEMODE}}},
      {"answers to the door's requests are not answered",
       true,
       {{IAC DO ECHO IAC DO SGA IAC WILL SGA, greeting}, {IAC DO ECHO IAC WILL SGA, ""}}},
      {"an option already off is not answered",
       false,
       {{IAC WONT NAWS IAC DONT TTYPE IAC WONT ECHO IAC DONT ECHO, ""}}},
      {"a request repeated before its answer went is answered once",
       false,
       {{IAC WILL NAWS IAC WILL NAWS IAC DO TTYPE IAC DO TTYPE, IAC DONT NAWS IAC WONT TTYPE}}},
      {"a request repeated after its answer went is answered again",
       false,
       {{IAC WILL NAWS, IAC DONT NAWS}, {IAC WILL NAWS, IAC DONT NAWS}}},
      {"echo turned off and on again by the client",
       true,
       {{IAC DO ECHO, greeting},
        {IAC DONT ECHO, IAC WONT ECHO},
        {IAC DO ECHO, IAC WILL ECHO},
        {IAC DO ECHO, ""}}},
      {"a no before the door's request went takes the request back",
       true,
       {{IAC DONT ECHO, IAC WILL SGA IAC DO SGA}, {IAC DO ECHO, IAC WILL ECHO}}},
      {"binary offered and withdrawn before the answer went: the last word",
       false,
       {{IAC WILL BINARY IAC WONT BINARY ""s, IAC DONT BINARY ""s}}},
      // plink's opening, as it came from PuTTY 0.78's plink -telnet: it
      // offers NAWS, TSPEED, TTYPE, NEW-ENVIRON and asks for the door's echo
      // and go-ahead suppression; refused NEW-ENVIRON, it offers OLD-ENVIRON.
      {"plink's opening",
       true,
       {{IAC WILL NAWS IAC WILL TSPEED IAC WILL TTYPE IAC WILL NEW_ENVIRON IAC DO ECHO IAC WILL SGA
             IAC DO SGA,
         greeting + IAC DONT NAWS IAC DONT TSPEED IAC DONT TTYPE IAC DONT NEW_ENVIRON},
        {IAC WILL OLD_ENVIRON, IAC DONT OLD_ENVIRON}}},
      // A telnet client (inetutils 2.4) answers the door's requests only.
      {"telnet's opening", true, {{"", greeting}, {IAC DO ECHO IAC DO SGA IAC WILL SGA, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetOptions options;
    TelnetParser parser;
    parser.AnswerWith(&options);
    if (c.door_asks) options.AskCharacterMode();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i + 1);
      EXPECT_EQ(Feed(parser, c.steps[i].client + "k"), "k") << "no data lost with the commands";
      EXPECT_EQ(Commands(options), c.steps[i].door);
    }
  }
}

TEST(TelnetOptions, KeepsWhatTheDoorDoesAndLetsTheClientDo) {
  using namespace std::string_literals;
  TelnetOptions options;
  TelnetParser parser;
  parser.AnswerWith(&options);
  options.AskCharacterMode();
  Feed(parser,
       IAC DO ECHO IAC DO SGA IAC WILL SGA IAC DO BINARY IAC WILL BINARY IAC WILL NAWS IAC DO TTYPE
       ""s);
  for (std::uint8_t option : {kTelnetOptionEcho, kTelnetOptionSuppressGoAhead, kTelnetOptionBinary})
    EXPECT_TRUE(options.DoorDoes(option)) << int{option};
  for (std::uint8_t option : {kTelnetOptionSuppressGoAhead, kTelnetOptionBinary})
    EXPECT_TRUE(options.ClientDoes(option)) << int{option};
  EXPECT_FALSE(options.ClientDoes(kTelnetOptionEcho));
  EXPECT_FALSE(options.ClientDoes(31));
  EXPECT_FALSE(options.DoorDoes(24));
}

// The loops RFC 1143 is about: a client that acknowledges every command it
// gets, confirmations included, as RFC 854 clients may, with every option
// offered and asked for. The door answers no confirmation, so the exchange
// ends; and against a client that contradicts every command, which keeps
// asking anew for ever, the door never says more than it was told.
TEST(TelnetOptions, NoExchangeLoops) {
  for (bool contradicts : {false, true}) {
    SCOPED_TRACE(contradicts ? "a contradicting client" : "an acknowledging client");
    TelnetOptions options;
    options.AskCharacterMode();
    std::size_t told = 0;
    for (int option = 0; option < 256; ++option) {
      options.Receive(kTelnetWill, static_cast<std::uint8_t>(option));
      options.Receive(kTelnetDo, static_cast<std::uint8_t>(option));
      told += 2;
    }
    int rounds = 0;
    for (; options.HasCommands() && rounds < 20; ++rounds) {
      const std::string said = Commands(options);
      EXPECT_LE(said.size() / 3, told + (rounds == 0 ? 3 : 0)) << "round " << rounds;
      told = said.size() / 3;
      for (std::size_t at = 0; at + 2 < said.size(); at += 3) {
        const auto verb = static_cast<std::uint8_t>(said[at + 1]);
        const bool doors_side = verb == kTelnetWill || verb == kTelnetWont;
        const bool yes = (verb == kTelnetWill || verb == kTelnetDo) != contradicts;
        options.Receive(
            doors_side ? (yes ? kTelnetDo : kTelnetDont) : (yes ? kTelnetWill : kTelnetWont),
            static_cast<std::uint8_t>(said[at + 2]));
      }
    }
    if (!contradicts) {
      EXPECT_LE(rounds, 2) << "the exchange must end";
    }
  }
}

// Where a command of the door's may go among the bytes it sends: the
// positions (bytes sent so far) at which one may, for each stream; and from
// every position, how far it is to the next.
TEST(SendBoundary, NeverInsideASequenceADoubledIacOrACharacter) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
    std::vector<std::size_t> boundaries;
  };
  const Case cases[] = {
      {"text", "ab", false, {0, 1, 2}},
      {"a cursor move", "\x1b[12;34Hx", false, {0, 8, 9}},
      {"a colour", "\x1b[0;1;30;40m", false, {0, 12}},
      {"a doubled 0xFF",
       "a\xFF\xFF"
       "b",
       false,
       {0, 1, 3, 4}},
      {"a doubled 0xFF before a sequence", "\xFF\xFF\x1b[K", false, {0, 2, 5}},
      {"ESC and a final byte",
       "\x1b"
       "7x",
       false,
       {0, 2, 3}},
      {"a sequence cut short by the next", "\x1b[\x1b[K", false, {0, 5}},
      {"CP437 bytes are single", "\xC3\xA4\xC4", false, {0, 1, 2, 3}},
      {"UTF-8 of two and three bytes", "\xC3\xA4\xE2\x94\x80", true, {0, 2, 5}},
      {"a broken UTF-8 character ends at the next byte",
       "\xC3"
       "a",
       true,
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    for (std::size_t sent = 0; sent <= c.bytes.size(); ++sent) {
      SCOPED_TRACE(testing::Message() << sent << " bytes sent");
      SendBoundary boundary;
      boundary.SetUtf8(c.utf8);
      boundary.Sent(std::span(data, sent));
      SendBoundary bytewise;  // the same bytes sent one at a time
      bytewise.SetUtf8(c.utf8);
      for (std::size_t i = 0; i < sent; ++i) bytewise.Sent(std::span(data + i, 1));
      EXPECT_EQ(bytewise.AtBoundary(), boundary.AtBoundary());
      const bool expected =
          std::find(c.boundaries.begin(), c.boundaries.end(), sent) != c.boundaries.end();
      EXPECT_EQ(boundary.AtBoundary(), expected);
      const auto next = std::find_if(c.boundaries.begin(), c.boundaries.end(),
                                     [sent](std::size_t at) { return at >= sent; });
      EXPECT_EQ(boundary.ToBoundary(std::span(data + sent, c.bytes.size() - sent)),
                (next == c.boundaries.end() ? c.bytes.size() : *next) - sent);
    }
  }
}

TEST(TelnetParser, WithoutNegotiationRequestsAreOnlyTakenOut) {
  TelnetParser parser;
  EXPECT_EQ(Feed(parser, IAC WILL NAWS IAC DO TTYPE "k"), "k");
}

}  // namespace
}  // namespace dorvane
