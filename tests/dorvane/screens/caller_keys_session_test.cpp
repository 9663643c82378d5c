// Whole door sessions with the caller's keys read as the driver reads them,
// each Type one read of the line: with DORVANE_CALLER_KEYS=terminal the
// cursor keys of every terminal move the menu and no other key does, a key
// in a list ends its wait once, PgDn turns a page of the caller list and ESC
// still ends it; unset, every byte of a key is a key, as it always was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dorvane/screens/menu.h"
#include "dorvane/term/charset.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/session.h"
#include "support/terminal_keys.h"

namespace dorvane {
namespace {

using testing_support::BoardFixture;
using testing_support::CallFields;
using testing_support::SessionEnd;
using testing_support::SessionTest;
using testing_support::TerminalKey;
using testing_support::TerminalKeys;
using testing_support::UserFields;

class CallerKeysSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    board.WriteConfig(board.path());
    board.WriteLastCalls({{.line = 1,
                           .handle = "Anrufer",
                           .location = "Stadt",
                           .baud = 38400,
                           .calls = 3,
                           .log_on = "10:00",
                           .log_off = "10:30"}});
    std::vector<UserFields> users;
    for (int n = 1; n <= 31; ++n)
      users.push_back({.name = "Real " + std::to_string(n),
                       .location = "Ort",
                       .handle = "User " + std::to_string(n),
                       .calls = n});
    board.WriteUsers(users);
    setenv("RA", board.path().c_str(), 1);
  }

  // A session whose caller types each read in turn; it ends when the reads
  // are used up, as the caller hangs up.
  void RunWith(CallerKeys keys, const std::vector<std::string>& reads) {
    input.Configure(false, keys);
    line.input = &input;
    for (const std::string& read : reads) line.Type(read);
    const SessionEnd end = Run();
    EXPECT_EQ(end.how, SessionEnd::How::kProgramEnd) << "the caller hung up at the end";
    for (std::size_t i = 0; i < waits.size(); ++i)
      EXPECT_EQ(waits[i].mismatch, "") << "at key wait " << i + 1;
  }
  // Which screen each key wait showed, by its row 3 or the menu.
  std::vector<std::string> Screens() const {
    std::vector<std::string> names;
    for (const KeyWait& wait : waits) {
      const std::string& header = wait.rows[2];
      if (header.find("LogOn") != std::string::npos)
        names.push_back("last callers");
      else if (header.find("DwnLo") != std::string::npos)
        names.push_back("caller list");
      else if (header.find("Nr") != std::string::npos)
        names.push_back("top callers");
      else
        names.push_back("home " + std::to_string(wait.highlighted));
    }
    return names;
  }

  BoardFixture board;
  CallerInput input;
};

TEST_F(CallerKeysSessionTest, TerminalUpAndDownMoveTheMenu) {
  RunWith(CallerKeys::kTerminal, {"\x1b[B", "\x1bOB", "\x1b[A", "\x1bOA", "\x1b[A"});
  EXPECT_EQ(Menu.MenuChoice, 4) << "down, down, up, up, and up from entry 1 wraps to 4";
  EXPECT_EQ(waits.size(), 6u) << "one key each";
}

TEST_F(CallerKeysSessionTest, TerminalOtherKeysLeaveTheMenuWhereItIs) {
  std::vector<std::string> reads = {"\x1b[B"};  // entry 2
  for (const TerminalKey& key : TerminalKeys())
    if (key.door_key == 0) reads.push_back(key.bytes);
  reads.push_back("\r");
  RunWith(CallerKeys::kTerminal, reads);
  ASSERT_EQ(waits.size(), reads.size() + 1);
  EXPECT_EQ(Screens().back(), "top callers") << "Enter still opened entry 2";
  EXPECT_EQ(Menu.MenuChoice, 2);
}

// What each key wait showed, for the reads of a caller's terminal.
struct KeysCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> screens;  // at each key wait
};
const KeysCase kTerminalListCases[] = {
    {"Down ends the last callers once; the menu stays",
     {"\r", "\x1b[B", "\r"},
     {"home 1", "last callers", "home 1", "last callers"}},
    {"F1 ends the top callers once; the menu stays",
     {"\x1b[B", "\r", "\x1bOP", "\r"},
     {"home 1", "home 2", "top callers", "home 2", "top callers"}},
    {"PgDn turns one page of the caller list, ESC ends it",
     {"2", "2", "\r", "\x1b[6~", "\x1b", "\x1b[A"},
     {"home 1", "home 2", "home 3", "caller list", "caller list", "home 3", "home 2"}},
    {"Alt+F1 turns a page, Up ends the list at its last prompt",
     {"2", "2", "\r", "\x1b[1;3P", "\x1b\x1bOP", "\x1b[A", "\r"},
     {"home 1", "home 2", "home 3", "caller list", "caller list", "caller list", "home 3",
      "caller list"}},
};

using TerminalListKeysTest = testing_support::CaseTest<CallerKeysSessionTest, KeysCase>;

TEST_P(TerminalListKeysTest, TerminalKeysInTheLists) {
  const KeysCase& c = TheCase();
  RunWith(CallerKeys::kTerminal, c.reads);
  EXPECT_EQ(Screens(), c.screens);
  EXPECT_EQ(Menu.QuitFlag, 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, TerminalListKeysTest, testing_support::ValuesOf(kTerminalListCases),
                         testing_support::CaseName());

TEST_F(CallerKeysSessionTest, PgDnShowsTheSecondPage) {
  RunWith(CallerKeys::kTerminal, {"2", "2", "\r", "\x1b[6~"});
  ASSERT_EQ(Screens(),
            (std::vector<std::string>{"home 1", "home 2", "home 3", "caller list", "caller list"}));
  for (int row = 5; row <= 19; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(waits[4].rows[static_cast<std::size_t>(row - 1)].substr(1, 2),
              std::to_string(row + 11));
  }
}

// Unset, as ever: a key's bytes are keys one by one, so F1 (ESC O P) moves
// the highlight down by its P, Home (ESC [ H) up by its H, a cursor key
// does nothing, and in a list the ESC of a key ends the wait and its letter
// reaches the menu.
const KeysCase kUnsetCases[] = {
    {"F1 moves down", {"\x1bOP", "\r"}, {"home 1", "home 1", "home 1", "home 2", "top callers"}},
    {"Home moves up", {"\x1b[H"}, {"home 1", "home 1", "home 1", "home 4"}},
    {"Up does nothing", {"\x1b[A", "\r"}, {"home 1", "home 1", "home 1", "home 1", "last callers"}},
    {"F1 in a list ends it and moves the menu",
     {"\r", "\x1bOP"},
     {"home 1", "last callers", "home 1", "home 1", "home 2"}},
};

using UnsetKeysTest = testing_support::CaseTest<CallerKeysSessionTest, KeysCase>;

TEST_P(UnsetKeysTest, UnsetEveryByteIsAKey) {
  const KeysCase& c = TheCase();
  RunWith(CallerKeys::kBytes, c.reads);
  EXPECT_EQ(Screens(), c.screens);
}
INSTANTIATE_TEST_SUITE_P(Cases, UnsetKeysTest, testing_support::ValuesOf(kUnsetCases),
                         testing_support::CaseName());

}  // namespace
}  // namespace dorvane
