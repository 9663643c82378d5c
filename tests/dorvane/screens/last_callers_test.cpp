// The last-callers list: drawing the table (bytes, colours, the prompt's
// colour), the acceptance test of a call, and loading the table from
// LASTCALL.BBS in one or two passes.
#include "dorvane/screens/last_callers.h"

#include <gtest/gtest.h>

#include <string>

#include "dorvane/door.h"
#include "dorvane/ra/records.h"
#include "dorvane/run.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/menu.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/cp437_string.h"
#include "support/session.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;
using namespace testing_support::golden;
using testing_support::BoardFixture;
using testing_support::CallerTerminal;
using testing_support::CallFields;
using testing_support::CompareWithLocal;
using testing_support::ExpectedTexts;
using testing_support::ScreenTest;

// A frame line from its segment widths: the separator, then each segment of
// fill followed by a separator.
std::string FrameRow(std::string_view separator, std::string_view fill,
                     std::initializer_list<int> widths) {
  std::string row(separator);
  for (int width : widths) row += Times(fill, width) + std::string(separator);
  return row;
}

// The seven widths add up to 71, and eight separators make 79 columns, with separators at 1, 6,
// 12, 19, 43, 66, 72 and 79. The field columns used in the tests follow from these: the name
// starts at 20, the location at 44.
std::string LastCallersFrame() {
  const std::initializer_list<int> widths = {4, 5, 6, 23, 22, 5, 6};
  const std::string rule = FrameRow("┼"_cp437, "─"_cp437, widths);
  std::string bytes = Goto(1, 3) + ExpectedTexts().last_callers_header;
  bytes += Goto(1, 4) + rule;
  for (int row = 5; row <= 19; ++row) bytes += Goto(1, row) + FrameRow("│"_cp437, " ", widths);
  bytes += Goto(1, 20) + rule;
  bytes += Goto(1, 21) + FrameRow("|", " ", widths);
  bytes += Goto(1, 22) + FrameRow("∙"_cp437, " ", widths);
  return bytes;
}

// One field as the last-callers screen draws it: colour, place, text.
std::string Field(int colour, int column, int row, std::string_view text) {
  // Colour comes before place here, the reverse of the rows in the full caller list. An empty text
  // still yields both sequences, which matters for the colour left behind.
  return Color(colour, 0) + Goto(column, row) + std::string(text);
}

// The four text fields of an empty slot still go out.
std::string EmptySlot(int row) {
  // Line, rate and calls are missing because a zero there sends nothing at all, not even a colour.
  return Field(10, 7, row, "") + Field(2, 13, row, "") + Field(9, 20, row, "") +
         Field(1, 44, row, "");
}

// Tests fill LastCallersTable by hand and call ShowLastCallers, so they need no board file. The
// screen is examined at the key wait, since leaving the list draws the home screen over it.
class LastCallersScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Menu.MenuChoice = 1;
    caller.Reset();
    // When the list waits for its key, the caller's screen must be the sysop's.
    line.on_empty = [this] {
      // All of line.sent is fed without an offset, which works because the list waits for just one
      // key.
      caller.Feed(line.sent);
      at_key = CompareWithLocal(caller, 1, 23);
      prompt_attr = pc::AttrAt(27, 22);
      line.Type("k");
    };
  }
  CallerTerminal caller;
  // The starting text doubles as a failure message: if the list never waits for a key, the
  // comparison with an empty string reports it.
  std::string at_key = "no key was read";
  std::uint8_t prompt_attr = 0;
};

using LastCallersInEachLanguage = testing_support::InEachLanguage<LastCallersScreenTest>;

TEST_P(LastCallersInEachLanguage, DrawsEveryFieldInItsColourAndColumn) {
  // Index 0 is drawn in row 5 and index 14 in row 19. The filled slots cover a complete entry, one
  // with texts alone, and one with values at the edges of its fields.
  LastCallerSlot& first = LastCallersTable[0];
  first.Line = 2;
  first.LogOn.Assign("10:00");
  first.LogOff.Assign("10:41");
  first.ShownName.Assign("Ada Quill");
  first.Location.Assign("Bremen");
  first.Baud = 38400;
  first.Calls = 123456;                          // beyond 16 bits
  LastCallerSlot& second = LastCallersTable[1];  // nothing but texts
  second.LogOn.Assign("23:10");
  second.LogOff.Assign("23:59");
  second.ShownName.Assign("Nobody Yet");
  LastCallerSlot& last = LastCallersTable[14];
  last.Line = 255;
  last.ShownName.Assign("Zed");
  last.Location.Assign("Ortsname mit genau 23 Z");  // covers the separator at column 66
  // Only 0 suppresses the number; a negative count is drawn as it stands.
  last.Calls = -3;

  ShowLastCallers();

  std::string expected = Color(7, 0) + ClearedRows(1, 23) + testing_support::home::TitleBarBytes() +
                         LastCallersFrame();
  expected += Field(12, 3, 5, "2") + Field(10, 7, 5, "10:00") + Field(2, 13, 5, "10:41") +
              Field(9, 20, 5, "Ada Quill") + Field(1, 44, 5, "Bremen") + Field(11, 67, 5, "38400") +
              Field(3, 73, 5, "123456");
  expected += Field(10, 7, 6, "23:10") + Field(2, 13, 6, "23:59") + Field(9, 20, 6, "Nobody Yet") +
              Field(1, 44, 6, "");
  for (int row = 7; row <= 18; ++row) expected += EmptySlot(row);
  expected += Field(12, 3, 19, "255") + Field(10, 7, 19, "") + Field(2, 13, 19, "") +
              Field(9, 20, 19, "Zed") + Field(1, 44, 19, "Ortsname mit genau 23 Z") +
              Field(3, 73, 19, "-3");
  // No colour precedes the prompt, so it appears in the colour of the last field sent, here 3 from
  // the calls in the last slot.
  expected += Goto(27, 22) + ExpectedTexts().press_any_key;
  expected += testing_support::home::MainFrameBytes() + testing_support::home::MenuBytes(1);
  EXPECT_EQ(line.sent, expected);

  EXPECT_EQ(at_key, "");
  EXPECT_EQ(line.received, 1);
  EXPECT_EQ(Menu.MenuChoice, 1);
}
INSTANTIATE_TEST_SUITE_P(Languages, LastCallersInEachLanguage,
                         testing::ValuesIn(testing_support::kLanguages),
                         testing_support::LanguageName);

struct PromptColourCase {
  const char* name;
  std::uint16_t baud;
  std::int32_t calls;
  std::uint8_t attr;
};
const PromptColourCase kPromptColourCases[] = {
    {"empty slot 15: place colour", 0, 0, 0x01},
    {"rate only: rate colour", 9600, 0, 0x0B},
    {"calls: calls colour", 0, 7, 0x03},
    {"both: calls colour", 19200, 7, 0x03},
};

using PromptColourTest = testing_support::CaseTest<LastCallersScreenTest, PromptColourCase>;

TEST_P(PromptColourTest, PromptTakesTheColourOfTheLastFieldDrawn) {
  const PromptColourCase& c = TheCase();
  // This slot is drawn last, and its fields end with location, rate, calls. With rate 9600 and no
  // calls, the rate's colour 11 (0x0B) stays set; with neither, colour 1 of the empty location
  // does.
  LastCallersTable[14].Baud = c.baud;
  LastCallersTable[14].Calls = c.calls;
  ShowLastCallers();
  EXPECT_EQ(prompt_attr, c.attr);
  EXPECT_EQ(at_key, "");
}
INSTANTIATE_TEST_SUITE_P(Cases, PromptColourTest, testing_support::ValuesOf(kPromptColourCases),
                         testing_support::CaseName());

// A call is shown when its log-on is not greater than its log-off, its rate is not 0 and flag bit
// 0 is clear. The times compare as text, so 23:50 to 00:10 is left out because "2" sorts after
// "0", and a leading part sorts before the longer text.
TEST(IsShownCall, AcceptsCallsByTimesRateAndFlag) {
  struct Case {
    const char* name;
    std::string_view log_on, log_off;
    std::uint16_t baud;
    std::uint8_t flags;
    bool shown;
  };
  const Case cases[] = {
      {"ended after it began", "10:00", "10:30", 38400, 0, true},
      {"equal times", "10:00", "10:00", 2400, 0, true},
      {"over midnight", "23:50", "00:10", 38400, 0, false},
      {"log-on a leading part of log-off", "10:0", "10:00", 38400, 0, true},
      {"log-off a leading part of log-on", "10:00", "10:0", 38400, 0, false},
      {"both empty", "", "", 38400, 0, true},
      {"only log-off empty", "1", "", 38400, 0, false},
      {"bytes compare unsigned", "\x7f", "\x80", 38400, 0, true},
      {"bytes compare unsigned, other way", "\x80", "\x7f", 38400, 0, false},
      {"rate 0", "10:00", "10:30", 0, 0, false},
      {"flag bit 0", "10:00", "10:30", 38400, 0x01, false},
      {"flag bits 0 and 1", "10:00", "10:30", 38400, 0x03, false},
      {"other flag bits", "10:00", "10:30", 38400, 0xFE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastCallRecord call;
    call.LogOn = c.log_on;
    call.LogOff = c.log_off;
    call.Baud = c.baud;
    call.Flags = c.flags;
    EXPECT_EQ(IsShownCall(call), c.shown);
  }
}

class ReadLastCallersTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Door.RaDir = Text(board.path());
  }
  // A shown call whose fields all carry its number n.
  static CallFields Numbered(int n) {
    // Log-on starts with 08 and log-off with 09, so the times pass IsShownCall for every n used.
    // Keep n between 1 and 54: 0 gives rate 0, which is left out, and 55 gives 66000, which no
    // longer fits 16 bits.
    CallFields call;
    call.line = static_cast<std::uint8_t>(n);
    call.name = "Name " + std::to_string(n);
    call.handle = "Handle " + std::to_string(n);
    call.location = "Ort " + std::to_string(n);
    call.baud = static_cast<std::uint16_t>(1200 * n);
    call.calls = 1000 + n;
    call.log_on = "08:" + std::to_string(10 + n);
    call.log_off = "09:" + std::to_string(10 + n);
    return call;
  }
  BoardFixture board;
};

TEST_F(ReadLastCallersTest, AnEmptyFileLeavesEveryFieldEmpty) {
  board.WriteLastCalls({});
  EXPECT_EQ(ReadLastCallers(0), 0);
  // The whole table is checked because the screen draws all its slots, whether or not a call was
  // loaded into them.
  for (const LastCallerSlot& slot : LastCallersTable) {
    EXPECT_TRUE(slot.LogOn.empty() && slot.LogOff.empty() && slot.ShownName.empty() &&
                slot.Location.empty());
    EXPECT_EQ(slot.Calls, 0);
    EXPECT_EQ(slot.Line, 0);
    EXPECT_EQ(slot.Baud, 0);
  }
}

TEST_F(ReadLastCallersTest, LeftOutCallsAreNeitherStoredNorCounted) {
  // Each of these three calls breaks a different rule of IsShownCall: rate, flag bit, times. They
  // stand among the shown calls, which must close up into slots 1 to 3 without gaps and leave slot
  // 4 empty.
  CallFields no_rate = Numbered(50);
  no_rate.baud = 0;
  CallFields hidden = Numbered(51);
  hidden.flags = 1;
  CallFields midnight = Numbered(52);
  midnight.log_on = "23:59";
  midnight.log_off = "00:01";
  board.WriteLastCalls({no_rate, Numbered(1), hidden, Numbered(2), midnight, Numbered(3)});
  EXPECT_EQ(ReadLastCallers(0), 3);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const LastCallerSlot& slot = LastCallersTable[n - 1];
    EXPECT_EQ(slot.ShownName.view(), "Handle " + std::to_string(n));
    EXPECT_EQ(slot.Location.view(), "Ort " + std::to_string(n));
    EXPECT_EQ(slot.LogOn.view(), "08:" + std::to_string(10 + n));
    EXPECT_EQ(slot.LogOff.view(), "09:" + std::to_string(10 + n));
    EXPECT_EQ(slot.Line, n);
    EXPECT_EQ(slot.Baud, 1200 * n);
    EXPECT_EQ(slot.Calls, 1000 + n);
  }
  EXPECT_TRUE(LastCallersTable[3].ShownName.empty());
}

// The argument is the number of shown calls to pass over. With 0 the table gets calls 1 to 15, and
// the result is still 20, which tells how many to skip next: 20 - 15 = 5. Then slot 1 holds call 6
// and slot 15 call 20, and the result again includes the calls passed over.
TEST_F(ReadLastCallersTest, TheSecondPassKeepsTheLastFifteen) {
  std::vector<CallFields> calls;
  for (int n = 1; n <= 20; ++n) calls.push_back(Numbered(n));
  board.WriteLastCalls(calls);
  EXPECT_EQ(ReadLastCallers(0), 20);
  EXPECT_EQ(LastCallersTable[0].Line, 1);
  EXPECT_EQ(LastCallersTable[14].Line, 15);
  EXPECT_EQ(ReadLastCallers(5), 20);
  for (int s = 1; s <= 15; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(LastCallersTable[s - 1].Line, s + 5);
    EXPECT_EQ(LastCallersTable[s - 1].ShownName.view(), "Handle " + std::to_string(s + 5));
  }
}

TEST_F(ReadLastCallersTest, TextsAreCutTo23AndRealNamesChooseTheName) {
  CallFields call = Numbered(1);
  // The 23 characters kept run from A to w and just fill the name column. The location column is
  // 22 wide, so a location cut to 23 covers the separator at column 66.
  call.name = "Abcdefghijklmnopqrstuvwxyz012345678";  // 35
  call.handle = "Handle";
  call.location = "Ortsteil mit langem Namen";  // 25
  board.WriteLastCalls({call});
  Door.UseRealNames = true;
  EXPECT_EQ(ReadLastCallers(0), 1);
  EXPECT_EQ(LastCallersTable[0].ShownName.view(), "Abcdefghijklmnopqrstuvw");
  EXPECT_EQ(LastCallersTable[0].Location.view(), "Ortsteil mit langem Nam");
  Door.UseRealNames = false;
  // Reading again must replace the longer name in the slot, with nothing of it left behind the
  // handle.
  ReadLastCallers(0);
  EXPECT_EQ(LastCallersTable[0].ShownName.view(), "Handle");
}

}  // namespace
}  // namespace dorvane
