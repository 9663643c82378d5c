// The sample board and its description format: examples/board.txt written
// out as the build does and read back by the door, and the faults the
// description reader reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "pc/cp437.h"
#include "pc/program.h"
#include "support/board_fixture.h"
#include "tools/board/board_text.h"

namespace dorvane {
namespace {

using namespace pc::literals;
using testing_support::BoardFixture;

// Takes the sample description through a round trip and then tries the description reader on
// faulty lines. The first test parses the text, writes users, calls and caller as board files into
// a fixture directory and reads users and calls back through the door's own file routines. Those
// share global state: Door says where to look, and a read fills the one record in Buffers, so a
// record has to be examined before the next read. The second test needs no files and compares the
// reported errors as whole strings.
std::string SampleDescription() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../../examples/board.txt";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SampleBoard, ReadsBackAsTheDoorSeesIt) {
  const std::string text = SampleDescription();
  ASSERT_FALSE(text.empty());
  const board::BoardParse parse = board::ParseBoard("board.txt", text);
  ASSERT_EQ(parse.errors, std::vector<std::string>{});
  // An ASSERT, not an EXPECT: it leaves the test before *parse.board.caller below could read an
  // empty optional.
  ASSERT_TRUE(parse.board.caller.has_value());

  BoardFixture dir;
  dir.WriteConfig(dir.path());
  dir.WriteUsers(parse.board.users);
  dir.WriteLastCalls(parse.board.calls);
  dir.WriteExitInfo(*parse.board.caller);
  ResetDoor();
  Door.RaDir = Text(dir.path());
  try {
    ReadConfig();
    EXPECT_EQ(Door.UserBaseDir.view(), dir.path());

    int users = 0, listed = 0, beyond_16_bits = 0;
    bool found_umlauts = false;
    OpenUsersFile();
    while (!BoardFileAtEnd()) {
      ReadUsersRecord();
      ++users;
      if (IsListedUser(Buffers.Users)) ++listed;
      // 65535 is the largest 16-bit count. Were a count cut to 16 bits on its way through the
      // file, 70211 would come back as 4675 and go uncounted here.
      if (Buffers.Users.Calls > 65535 || Buffers.Users.Downloads > 65535) ++beyond_16_bits;
      if (Buffers.Users.Name.view() == "Jürgen Müller"_cp437 &&
          Buffers.Users.Location.view() == "Köln"_cp437)
        found_umlauts = true;
    }
    CloseBoardFile();
    EXPECT_GE(users, 35);
    EXPECT_LT(listed, users) << "some users are left out by their flags";
    EXPECT_GE(listed, users - 6);
    EXPECT_GE(beyond_16_bits, 2);
    EXPECT_TRUE(found_umlauts) << "UTF-8 in the description, CP437 in the file";

    int calls = 0, dropped = 0;
    OpenLastCallFile();
    while (!BoardFileAtEnd()) {
      ReadLastCallRecord();
      ++calls;
      const LastCallRecord& c = Buffers.LastCall;
      // Times compare as text, so a call from 23:50 to 00:10 counts as dropped.
      if (c.Baud == 0 || (c.Flags & 1) != 0 || c.LogOff.view() < c.LogOn.view()) ++dropped;
    }
    CloseBoardFile();
    // Sixteen is one more than the fifteen slots of the last-callers table, so a first pass cannot
    // hold them all.
    EXPECT_GE(calls - dropped, 16) << "enough shown calls for two passes";
    EXPECT_GE(dropped, 3);
  } catch (const pc::ProgramEnd& end) {
    FAIL() << "the door stopped with " << end.code;
  }
  ResetDoor();
}

TEST(BoardDescription, ReportsEachFaultWithItsLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"unknown keyword", "# users\nusr | A | a | x | 1 | 1 | 0 | 0 | 0\n",
       "t.txt:2: unknown keyword \"usr\" (user, call or caller)"},
      {"too few fields", "user | A | a | x | 1\n",
       "t.txt:1: expected 8 fields after the keyword (name | handle | location | calls | downloads "
       "| "
       "flags A | flags B | security), found 4"},
      {"name too long", "user | 123456789012345678901234567890123456 | a | x | 1 | 1 | 0 | 0 | 0\n",
       "t.txt:1: name \"123456789012345678901234567890123456\" is longer than 35 characters"},
      {"glyph missing from code page 437", "user | Jens Sørensen | a | x | 1 | 1 | 0 | 0 | 0\n",
       "t.txt:1: name: a character that code page 437 does not have: U+00F8"},
      {"flags beyond a byte", "user | A | a | x | 1 | 1 | 256 | 0 | 0\n",
       "t.txt:1: flags A \"256\" is not a number from 0 to 255"},
      {"baud beyond 16 bits", "call | 1 | A | a | x | 65536 | 1 | 10:00 | 10:30 | 0\n",
       "t.txt:1: baud \"65536\" is not a number from 0 to 65535"},
      {"time too long", "call | 1 | A | a | x | 2400 | 1 | 10:00:00 | 10:30 | 0\n",
       "t.txt:1: log-on \"10:00:00\" is longer than 5 characters"},
      {"second caller", "caller | 2400 | A | a | x | 10\ncaller | 2400 | B | b | y | 10\n",
       "t.txt:2: a second caller; EXITINFO.BBS holds one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(board::ParseBoard("t.txt", c.text).errors, std::vector<std::string>{c.error});
  }
  const board::BoardParse good = board::ParseBoard(
      "t.txt", "  # comment\r\n\r\nuser|Björn|Bigfoot|München|70211|9034|254|247|100\r\n");
  ASSERT_EQ(good.errors, std::vector<std::string>{});
  ASSERT_EQ(good.board.users.size(), 1u);
  // Code page 437 has ö as 0x94 and ü as 0x81. A hex escape runs on over following hex digits;
  // these end in time because r and n are not hex digits.
  EXPECT_EQ(good.board.users[0].name, "Bj\x94rn");
  EXPECT_EQ(good.board.users[0].location, "M\x81nchen");
  EXPECT_EQ(good.board.users[0].calls, 70211);
  EXPECT_EQ(good.board.users[0].flags_b, 247);
}

}  // namespace
}  // namespace dorvane
