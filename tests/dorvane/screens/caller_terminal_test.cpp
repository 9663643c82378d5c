// The screen comparison itself: every colour the door can send reads back
// the same on both sides, and a difference of glyph or colour is reported.
#include "support/caller_terminal.h"

#include <gtest/gtest.h>

#include <array>

#include "dorvane/term/output.h"
#include "support/case_table.h"
#include "support/session.h"

namespace dorvane {
namespace {

using testing_support::CallerTerminal;
using testing_support::CompareWithLocal;
using testing_support::ScreenTest;

class CallerTerminalTest : public ScreenTest {
 protected:
  CallerTerminal caller;
};

TEST_F(CallerTerminalTest, EveryDoorColourLooksTheSameOnBothSides) {
  int column = 1;
  for (const std::uint8_t background : std::array<std::uint8_t, 4>{0, 1, 4, 6}) {
    for (std::uint8_t foreground = 0; foreground < 16; ++foreground) {
      AnsiColor(foreground, background);
      AnsiGotoXY(static_cast<std::uint8_t>(1 + (column - 1) % 80),
                 static_cast<std::uint8_t>(3 + (column - 1) / 80));
      SendStr("\xDB");  // a full block shows the foreground
      ++column;
    }
  }
  caller.Feed(line.sent);
  EXPECT_EQ(CompareWithLocal(caller, 1, 23), "");
  const testing_support::ShownCell cell = caller.Cell(10, 3);  // colour 9 on 0
  EXPECT_EQ(cell.foreground, 9);
  EXPECT_EQ(cell.background, 0);
  EXPECT_EQ(cell.glyph, U'\u2588');
  EXPECT_EQ(caller.Cell(16 + 8, 3).background, 1);  // 16 cells later: on blue
}

struct OneSideCase {
  const char* name;
  const char* both;        // sent through the door to both sides
  std::string_view local;  // then written over it on the local side only
};
const OneSideCase kOneSideCases[] = {
    {"a glyph", " ", "\x1b[5;10HA"},
    {"a foreground", "A", "\x1b[0;1;31;40m\x1b[5;10HA"},
    {"a background", " ", "\x1b[0;2;37;44m\x1b[5;10H "},
};

using OneSideTest = testing_support::CaseTest<CallerTerminalTest, OneSideCase>;

TEST_P(OneSideTest, ReportsWhatOnlyOneSideShows) {
  const OneSideCase& c = TheCase();
  caller.Reset();
  AnsiColor(7, 0);
  AnsiGotoXY(10, 5);
  SendStr(c.both);
  pc::ConOut().Write(c.local);
  caller.Feed(line.sent);
  EXPECT_NE(CompareWithLocal(caller, 1, 23).find("(10,5)"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Cases, OneSideTest, testing_support::ValuesOf(kOneSideCases),
                         testing_support::CaseName());

}  // namespace
}  // namespace dorvane
