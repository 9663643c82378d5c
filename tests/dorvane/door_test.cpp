// The door's main routine: command line rules, the usage screen, the RA
// lookup and the exit codes of the early ends.
#include "dorvane/door.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "dorvane/run.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/door_fixture.h"
#include "support/fake_line.h"
#include "support/session.h"
#include "support/stream_capture.h"

namespace dorvane {
namespace {

using namespace pc::literals;
using testing_support::FakeLine;

// The whole text has to be a number, else the result is 0, so a caller cannot tell "COM2" from
// "0". Decimal and hex differ in range: a decimal magnitude stops at 2147483647, which makes
// "-2147483648" 0 although it would fit, while hex may fill all 32 bits and then reads as signed,
// so $FFFFFFFF is -1.
TEST(StrToInt, ParsesAsTheDoorExpects) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"2", 2},
      {"38400", 38400},
      {"$10", 16},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$100000000", 0},  // more than 32 bits
      {"-$1", -1},
      {"+7", 7},
      {"-5", -5},
      {"   42", 42},  // leading blanks are skipped
      {"42 ", 0},     // a trailing blank is not a digit
      {"2147483647", 2147483647},
      {"2147483648", 0},  // above the largest magnitude
      {"-2147483648", 0},
      {"00012", 12},
      {"COM2", 0},
      {"2x", 0},
      {"", 0},
      {"-", 0},
      {"$", 0},
      {"$g", 0},
      {"\t3", 0},  // only 0x20 counts as a leading blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

// The count includes arguments beyond the fifth, as the case with six shows, but -r no longer
// counts there. The switch has to match as a whole, in either letter case: "/r" and "-rr" are
// ordinary arguments.
TEST(CommandLine, SplitsOnLowBytesAndLooksAtFive) {
  struct Case {
    const char* tail;
    int count;
    bool real_names;
  };
  // In "\x01-r" the hex escape ends at the minus sign. A hex digit right after it would be taken
  // into the byte, so keep that in mind when adding cases.
  const Case cases[] = {
      {"2 38400", 2, false},       {"1 19200 -r", 3, true},
      {"1 19200 a b -R", 5, true}, {"1 19200 a b c -r", 6, false},  // sixth position does not count
      {"1 19200 /r", 3, false},    {"1 19200 -rr", 3, false},
      {"1\t19200\x01-r", 3, true},  // tabs and other control bytes separate too
      {"   ", 0, false},           {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const CommandLine line = SplitCommandLine(c.tail);
    EXPECT_EQ(line.count, c.count);
    EXPECT_EQ(RealNamesRequested(line), c.real_names);
  }
  // Blanks before, between and after make no empty arguments. A position past the last argument
  // can still be read and is empty, as args[2] is here.
  const CommandLine line = SplitCommandLine(" 2\t 38400 ");
  EXPECT_EQ(line.args[0].view(), "2");
  EXPECT_EQ(line.args[1].view(), "38400");
  EXPECT_EQ(line.args[2].view(), "");
  // A huge argument is cut, never overruns.
  const std::string huge(10000, '9');
  EXPECT_EQ(SplitCommandLine(huge + " 1").args[0].size(), 255u);
}

// File names are joined on with a backslash of their own, so "C:\RA\" has to lose its last one
// first. For a drive's root this leaves "C:", which becomes the root again once "\name" follows. A
// doubled backslash keeps one.
TEST(RaDir, DropsExactlyOneTrailingBackslash) {
  EXPECT_EQ(RaDirFrom("C:\\RA\\").view(), "C:\\RA");
  EXPECT_EQ(RaDirFrom("C:\\RA").view(), "C:\\RA");
  EXPECT_EQ(RaDirFrom("C:\\RA\\\\").view(), "C:\\RA\\");
  EXPECT_EQ(RaDirFrom("C:\\").view(), "C:");
  // The cut is silent here: 300 bytes give the first 255. The end-to-end tests expect a whole run
  // with such a path to end with code 3.
  EXPECT_EQ(RaDirFrom(std::string(300, 'a')).size(), 255u);
}

// Runs the door's main routine inside the test process, against the fixture's fake serial line and
// a screen held in memory, so a test can look at calls, sent bytes and screen cells afterwards.
class DoorRunTest : public testing_support::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The environment belongs to the whole process, so an RA set in the developer's shell would
    // carry the runs past the RA lookup at which several tests expect them to end.
    unsetenv("RA");
  }
  // Runs the door and returns its exit code.
  int Run(const char* tail) {
    // The door can end by returning or by throwing ProgramEnd from deep inside; both become one
    // exit code here. Other exceptions pass through and fail the test.
    try {
      return DoorMain(tail);
    } catch (const pc::ProgramEnd& end) {
      return end.code;
    }
  }
};

struct UsageCase {
  const char* name;
  const char* tail;
};
const UsageCase kUsageCases[] = {{"no argument", ""}, {"one argument", "1"}};

using UsageScreenTest = testing_support::CaseTest<DoorRunTest, UsageCase>;

TEST_P(UsageScreenTest, WithFewerThanTwoArguments) {
  const char* const tail = TheCase().tail;
  // 0x17 is light grey on blue. The door takes its colours from this cell, so it has to be set
  // before the run. The last text row's 0x14 changes the low half to red and keeps the blue
  // background.
  pc::Screen().Attr(0, 0) = 0x17;  // the colours found under the cursor at start stay
  EXPECT_EQ(Run(tail), 0);
  EXPECT_TRUE(line.calls.empty()) << "the serial port is not touched";

  struct Row {
    int row;
    std::string_view text;
    std::uint8_t attr;
  };
  const Row rows[] = {
      {1, "", 0x17},
      {2, "∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙"_cp437, 0x17},
      {4, " Zeq-Dorvane V1.3ß - coded by Tomble/Zeq "_cp437, 0x17},
      {6, " DORVANE.EXE <com> <Baud> [-r]", 0x17},
      {8, " <com>  : Comport (bei RA kann auch der Parameter *P verwendet werden", 0x17},
      {9, " <baud> : kann den Wert 9600, 19200 und 38400 haben", 0x17},
      {10, "          Bei COMs mit FIFO kann man am besten 38400 nehmen ", 0x17},
      {11, "          sonst sollte man auf 19200 oder 9600 stellen", 0x17},
      {12, " -r     : wenn dieser Parameter gesetzt ist werden Realnames benutzt", 0x17},
      {14, " e.g. DORVANE.EXE 2 38400 -r", 0x17},
      {16, " have fun ... ", 0x14},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    std::string expected(r.text);
    // RowText gives the full 80 columns, so the expected text is padded to match. This hides
    // blanks at a line's end; the standard output test checks those. Padding counts bytes, which
    // is right because _cp437 makes one byte of each glyph.
    expected.resize(80, ' ');
    EXPECT_EQ(pc::RowText(r.row), expected);
    EXPECT_EQ(pc::AttrAt(1, r.row), r.attr);
  }
  EXPECT_EQ(pc::RowText(2).find(' '), 61u);  // 61 characters
  // The cursor counts from 0, RowText from 1. Seventeen line ends from row 0 lead to 17, which is
  // the eighteenth line of the screen.
  EXPECT_EQ(pc::Screen().cursor_row, 17);    // after line 17
  EXPECT_EQ(pc::Screen().cursor_column, 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, UsageScreenTest, testing_support::ValuesOf(kUsageCases),
                         testing_support::CaseName());

// No terminal shows the local screen here (as with "dorvane | less"): the
// usage screen's lines also go to standard output, as UTF-8 without colours.
TEST_F(DoorRunTest, UsageScreenAsPlainTextWhereNoTerminalShowsIt) {
  testing_support::StreamCapture out(STDOUT_FILENO);
  EXPECT_EQ(Run("1"), 0);
  EXPECT_EQ(out.Finish(),
            "\n"
            "∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙\n"
            "\n"
            " Zeq-Dorvane V1.3ß - coded by Tomble/Zeq \n"
            "\n"
            " DORVANE.EXE <com> <Baud> [-r]\n"
            "\n"
            " <com>  : Comport (bei RA kann auch der Parameter *P verwendet werden\n"
            " <baud> : kann den Wert 9600, 19200 und 38400 haben\n"
            "          Bei COMs mit FIFO kann man am besten 38400 nehmen \n"
            "          sonst sollte man auf 19200 oder 9600 stellen\n"
            " -r     : wenn dieser Parameter gesetzt ist werden Realnames benutzt\n"
            "\n"
            " e.g. DORVANE.EXE 2 38400 -r\n"
            "\n"
            " have fun ... \n"
            "\n");
  EXPECT_TRUE(line.calls.empty());
}

// In English: the usage screen and the start-up's messages, written out.
TEST_F(DoorRunTest, InEnglishTheUsageScreen) {
  Door.Language = ScreenLanguage::kEnglish;
  testing_support::StreamCapture out(STDOUT_FILENO);
  EXPECT_EQ(Run("1"), 0);
  EXPECT_EQ(out.Finish(),
            "\n"
            "∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙─═─∙\n"
            "\n"
            " Zeq-Dorvane V1.3ß - coded by Tomble/Zeq \n"
            "\n"
            " DORVANE.EXE <com> <Baud> [-r]\n"
            "\n"
            " <com>  : com port (with RA the parameter *P does as well)\n"
            " <baud> : may be 9600, 19200 or 38400\n"
            "          on COM ports with a FIFO 38400 is best, \n"
            "          else set it to 19200 or 9600\n"
            " -r     : with this parameter real names are shown\n"
            "\n"
            " e.g. DORVANE.EXE 2 38400 -r\n"
            "\n"
            " have fun ... \n"
            "\n");
  // Just the foreground half is compared, as this test sets no background beforehand.
  EXPECT_EQ(pc::AttrAt(1, 16) & 0x0F, pc::kRed) << "the same colours";
}

// Two arguments get the run past the usage check, so it stops at the RA lookup. These messages go
// to standard error and the local screen, where the usage text goes to standard output.
TEST_F(DoorRunTest, InEnglishTheStartUpMessagesWithoutRa) {
  Door.Language = ScreenLanguage::kEnglish;
  testing_support::StreamCapture err(STDERR_FILENO);
  EXPECT_EQ(Run("1 38400"), 0);
  EXPECT_EQ(err.Finish(), "Variable RA is not set\nUse the command SET RA=<ra path>\n");
  EXPECT_EQ(pc::RowText(1).substr(0, 22), "Variable RA is not set");
}

TEST_F(DoorRunTest, RaNotSetEndsWithZeroAndNothingForTheCaller) {
  EXPECT_EQ(Run("1 38400"), 0);
  EXPECT_EQ(pc::RowText(1).substr(0, 25), "Variable RA nicht gesetzt");
  // The driver is initialised before RA is looked up, so the call is there although the run ends
  // early.
  EXPECT_EQ(line.CountCalls(kFossilInitialise), 1);
  EXPECT_EQ(line.sent, "");
}

// RA is not set here either, yet the first row shows the init error: the rate is judged before RA
// is looked up, and a refused rate never reaches the driver.
TEST_F(DoorRunTest, BadRateWithADriverIsAnInitError) {
  EXPECT_EQ(Run("2 12345"), 0);
  EXPECT_EQ(pc::RowText(1).substr(0, 17), "FOSSIL-INIT-ERROR");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(line.CountCalls(kFossilSetRate), 0);
}

struct PortCase {
  const char* name;
  const char* tail;
  // The driver gets the low 16 bits of the port number, while the door keeps the low 8 in
  // FossilPort. For "0" the number is -1, hence 0xFFFF and 255.
  std::uint16_t dx;
  std::uint8_t port;
};
// Text that is no number parses as 0 and so ends up like port 0. The last case wraps to
// 0x7FFFFFFF, whose low bits are again 0xFFFF and 255.
const PortCase kPortCases[] = {
    {"port 2", "2 38400", 1, 1},
    {"port 0", "0 38400", 0xFFFF, 255},
    {"no number", "COM1 38400", 0xFFFF, 255},
    // The most negative number minus one wraps to the largest.
    {"the most negative number", "$80000000 38400", 0xFFFF, 255},
};

using PortNumberTest = testing_support::CaseTest<DoorRunTest, PortCase>;

TEST_P(PortNumberTest, IsTheFirstArgumentMinusOne) {
  const PortCase& c = TheCase();
  Run(c.tail);
  // The checks below index the first call, so the test has to stop here if there is none. The exit
  // code does not matter: without RA the run ends soon after.
  ASSERT_FALSE(line.calls.empty());
  EXPECT_EQ(line.calls[0].function, kFossilInitialise);
  EXPECT_EQ(line.calls[0].in.dx, c.dx);
  EXPECT_EQ(line.calls[0].in.bx, 0);
  EXPECT_EQ(Fossil.FossilPort, c.port);
}
INSTANTIATE_TEST_SUITE_P(Cases, PortNumberTest, testing_support::ValuesOf(kPortCases),
                         testing_support::CaseName());

struct RateCase {
  const char* name;
  const char* tail;
  std::uint8_t rate_code;
};
// 103936 - 65536 and -27136 + 65536 are both 38400, 75136 - 65536 is 9600, and $4B00 is 19200. The
// codes share their low five bits and differ in the top three, which carry the rate.
const RateCase kRateCases[] = {
    {"38400", "2 38400", 0x23},
    {"38400 and 65536 more", "2 103936", 0x23},
    {"38400 less 65536", "2 -27136", 0x23},
    {"19200 in hex", "2 $4B00", 0x03},
    {"9600 and 65536 more", "2 75136", 0xE3},
};

using RateTest = testing_support::CaseTest<DoorRunTest, RateCase>;

TEST_P(RateTest, IsTheLowSixteenBitsOfTheSecondArgument) {
  const RateCase& c = TheCase();
  Run(c.tail);
  ASSERT_EQ(line.CountCalls(kFossilSetRate), 1) << "an accepted rate";
  // The rate is set directly after the initialise call, with nothing in between.
  EXPECT_EQ(line.calls[1].function, kFossilSetRate);
  EXPECT_EQ(line.calls[1].in.al(), c.rate_code);
}
INSTANTIATE_TEST_SUITE_P(Cases, RateTest, testing_support::ValuesOf(kRateCases),
                         testing_support::CaseName());

// The carrier as the line is opened decides only whether a lost carrier ends
// the door; where the screens go is decided by a second look after the status
// lines, and each may differ from the other.
struct CarrierCase {
  const char* name;
  // What the status call inside FossilInit reports; it stays in Fossil.CarrierAtStart whatever the
  // carrier does later.
  bool carrier_at_init;
  bool carrier_after;  // from the look after the status lines on
};
const CarrierCase kCarrierCases[] = {
    {"carrier comes after the line is opened", false, true},
    {"carrier goes before the status lines end", true, false},
};

using CarrierAfterStatusLinesTest = testing_support::CaseTest<DoorRunTest, CarrierCase>;

TEST_P(CarrierAfterStatusLinesTest, TheCarrierAfterTheStatusLinesChoosesWhereScreensGo) {
  const CarrierCase& c = TheCase();
  // A readable board with one last caller and no users takes the run past the RA lookup and on to
  // the home screen.
  testing_support::BoardFixture board;
  board.WriteConfig(board.path());
  board.WriteLastCalls({{.handle = "Anrufer", .baud = 38400, .log_on = "10:00"}});
  board.WriteUsers({});
  setenv("RA", board.path().c_str(), 1);

  // The first status call is the one inside FossilInit.
  struct Script final : Int14Handler {
    // A local class cannot reach the fixture's members or the test's locals, so both are handed in
    // as pointers.
    FakeLine* line = nullptr;
    const CarrierCase* c = nullptr;
    int status_calls = 0;
    // Stands between the door and the fake line. The carrier is changed before a status call is
    // passed on, so that very call already reports the new state; other calls go through
    // unchanged.
    void Int14(Registers& regs) override {
      if (regs.ah() == kFossilStatus)
        line->carrier = ++status_calls == 1 ? c->carrier_at_init : c->carrier_after;
      line->Int14(regs);
    }
  } script;
  script.line = &line;
  script.c = &c;
  SetInt14Handler(&script);
  // Up from entry 1 to the quit entry, then Enter: from the caller with
  // carrier, else from the local keyboard.
  if (c.carrier_after) {
    line.Type("8\r");
  } else {
    // The same two keys, queued on the local side. One side alone gets keys in each case, so the
    // run reaches its end through the side it is meant to listen to.
    pc::PushKey(pc::CharKey('8'));
    pc::PushKey(pc::CharKey('\r'));
  }
  EXPECT_EQ(Run("1 38400"), 0);
  EXPECT_EQ(Fossil.CarrierAtStart, c.carrier_at_init);
  EXPECT_EQ(line.CountCalls(kFossilRelease), 1) << "the normal end";
  if (c.carrier_after) {
    // Both keys, the 8 and the Enter, were taken from the line.
    EXPECT_EQ(line.received, 2);
    const std::string last = "\x1b[0;2;37;40m";  // light grey on black
    // Has to hold before the subtraction below: the sizes are unsigned, and a shorter text would
    // wrap to a huge position.
    ASSERT_GT(line.sent.size(), last.size()) << "the screens went to the caller";
    EXPECT_EQ(line.sent.substr(line.sent.size() - last.size()), last);
  } else {
    EXPECT_EQ(line.sent, "") << "local screens only";
    EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
  }
  // The path leads to a board that goes away with this test. SetUp clears RA as well, which covers
  // an ASSERT that returns before this point.
  unsetenv("RA");
}
INSTANTIATE_TEST_SUITE_P(Cases, CarrierAfterStatusLinesTest,
                         testing_support::ValuesOf(kCarrierCases), testing_support::CaseName());

TEST_F(DoorRunTest, CtrlBreakEndsWith255) {
  // This test calls the console directly instead of running the door: the pending Ctrl-C is
  // noticed when something is written.
  pc::SetBreakChecking(true);
  pc::PushKey(pc::CharKey(3));  // Ctrl-C at the local keyboard
  pc::GotoXY(1, 5);
  try {
    pc::Write("x");
    // Reached if Write returns. FAIL leaves the test by returning, not by throwing, so the handler
    // below does not hide it.
    FAIL() << "a break must end the program";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 255);
  }
  // The blank after ^C shows that the x was not written once the break was seen.
  EXPECT_EQ(pc::RowText(5).substr(0, 3), "^C ");
  // Counted from 0, this is the line below the ^C, so the break also ended its line.
  EXPECT_EQ(pc::Screen().cursor_row, 5);
}

}  // namespace
}  // namespace dorvane
