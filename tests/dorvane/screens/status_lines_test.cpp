// The local status lines: the cells of rows 24 and 25 with the caller from
// EXITINFO.BBS or the defaults, the RA check, the failures of the file, and
// FileExists; nothing reaches the caller and no file is changed.
#include "dorvane/screens/status_lines.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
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
#include "support/cp437_string.h"
#include "support/door_fixture.h"
#include "support/fake_line.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;
using testing_support::BoardFixture;
using testing_support::CallerFields;
using testing_support::FakeLine;
using testing_support::WithoutRootRights;

// Runs ShowStatusLines and FileExists against a fixture board folder that DORVANE_DRIVE_C maps to
// drive C. A case writes or withholds EXITINFO.BBS, then calls Show, which sets RA, turns a
// ProgramEnd into its exit code and compares the board before and after. Where status lines are
// expected, ExpectRows then holds rows 24 and 25, characters and attributes, against label
// templates with the values laid over them. RA and the drive mapping are process-wide, so SetUp
// and TearDown clear them around each test. kReturned is -1 so that it differs from the exit codes
// 0 and 100 expected here.
constexpr int kReturned = -1;
constexpr std::uint8_t kLabelAttr = 0x13;  // cyan on blue
constexpr std::uint8_t kValueAttr = 0x1F;  // white on blue

// Fixes the columns the cases use: "Sec :" ends in column 5 and "Baud :" starts in 13, so a
// security value from column 7 has six cells; the rate, from 20 to 25, has six as well.
constexpr std::string_view kRow24 =
    "Sec :       Baud :       User Name :                                           ";
// A handle has columns 10 to 44, exactly 35 cells, before "Location:" starts in 45; the place
// starts in 55.
constexpr std::string_view kRow25 =
    "Handle :                                    Location:                          ";

// A row of 79 cells: the labels with the values written over them.
struct Value {
  // Counted from 1, like the screen's columns.
  int column;
  std::string text;
};
// Overwrites as many characters as the value has, so the row keeps its length as long as the value
// ends inside it: {7, "100"} replaces indexes 6 to 8. A value running past the end would lengthen
// the row and make the comparison fail.
std::string RowWith(std::string_view labels, const std::vector<Value>& values) {
  std::string row(labels);
  for (const Value& v : values)
    row.replace(static_cast<std::size_t>(v.column - 1), v.text.size(), v.text);
  return row;
}
// Only the value's own characters get the value attribute. With {7, "100"} columns 7 to 9 are 0x1F
// and column 10 is 0x13 again, so blanks after a short value must keep the label's colour.
std::string Attrs(const std::vector<Value>& values) {
  std::string attrs(79, static_cast<char>(kLabelAttr));
  for (const Value& v : values)
    attrs.replace(static_cast<std::size_t>(v.column - 1), v.text.size(), v.text.size(),
                  static_cast<char>(kValueAttr));
  return attrs;
}

class StatusLinesTest : public testing_support::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();  // a caller on line, who must get nothing of this
    // Collects whatever goes through the console device, so that TearDown can show that the rows
    // were written to the screen directly.
    pc::ConOut().SetObserver([this](std::string_view bytes) { con_out += bytes; });
    setenv("DORVANE_DRIVE_C", board.path().c_str(), 1);
    // An RA inherited from the shell running the tests would otherwise decide what the door finds.
    unsetenv("RA");
  }
  void TearDown() override {
    EXPECT_EQ(line.sent, "") << "the status lines reached the caller";
    EXPECT_EQ(con_out, "") << "the status lines went through the console device";
    // The observer holds this fixture's address, so it has to go before the fixture does.
    pc::ConOut().SetObserver(nullptr);
    unsetenv("DORVANE_DRIVE_C");
    unsetenv("RA");
    DoorFixture::TearDown();
  }

  // Shows the status lines with RA set to ra; returns the exit code or kReturned.
  int Show(const char* ra) {
    // A null ra leaves the variable as it stands and does not unset it; RaNotSetTest relies on
    // this to pass an empty RA it has set itself.
    if (ra) setenv("RA", ra, 1);
    // Taken after the case has written its files, so only changes made by the door count.
    const BoardFixture::Snapshot before = board.Take();
    int code = kReturned;
    try {
      // Only ProgramEnd is turned into a code; another exception goes on to the test framework and
      // fails the test.
      ShowStatusLines();
    } catch (const pc::ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(board.Take(), before) << "a board file was changed";
    return code;
  }

  // Row and first count from 1: Cells(25, 45, 9) takes indexes 44 to 52 of row 25.
  static std::string Cells(int row, int first, int count) {
    return pc::RowText(row).substr(static_cast<std::size_t>(first - 1),
                                   static_cast<std::size_t>(count));
  }
  static std::string AttrCells(int row) {
    std::string attrs;
    for (int column = 1; column <= 79; ++column)
      attrs += static_cast<char>(pc::AttrAt(column, row));
    return attrs;
  }
  // Compares 79 columns in full, then checks column 80 by itself, because the templates end before
  // it.
  void ExpectRows(const std::vector<Value>& row24, const std::vector<Value>& row25) {
    EXPECT_EQ(Cells(24, 1, 79), RowWith(kRow24, row24));
    EXPECT_EQ(Cells(25, 1, 79), RowWith(kRow25, row25));
    EXPECT_EQ(AttrCells(24), Attrs(row24));
    EXPECT_EQ(AttrCells(25), Attrs(row25));
    for (int row : {24, 25}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(pc::CharAt(80, row), ' ') << "column 80 is never written";
      // The mask 0x70 keeps the background bits alone, so the foreground colour of the blank cell
      // does not matter.
      EXPECT_EQ(pc::AttrAt(80, row) & 0x70, 0x00) << "column 80 keeps the black of the clear";
    }
  }

  BoardFixture board;
  std::string con_out;
};

TEST_F(StatusLinesTest, ShowsTheCallerFromExitInfo) {
  CallerFields caller{.baud = 38400};
  // Converted to code page 437, the sharp s is one byte, so string lengths and screen columns
  // agree when RowWith places the text.
  caller.user = {.name = Cp437String("Wolfgang Strauß"_cp437),
                 .location = Cp437String("Frankfurt an der Oder Süd"_cp437),  // 25: cut to 20
                 .handle = "Wolle",
                 .security = 100};
  board.WriteExitInfo(caller, "RA/EXITINFO.BBS");
  EXPECT_EQ(Show("C:\\RA"), kReturned);
  ExpectRows({{7, "100"}, {20, "38400"}, {38, Cp437String("Wolfgang Strauß"_cp437)}},
             {{10, "Wolle"}, {55, "Frankfurt an der Ode"}});
  // The seventh cell is a blank, which shows that the path ends after a single backslash.
  EXPECT_EQ(Cells(1, 1, 7), "C:\\RA\\ ") << "the directory, with its backslash, at (1,1)";
  EXPECT_EQ(pc::AttrAt(1, 1), 0x07);
}

// An RA so long that "exitinfo.bbs" does not fit after it: cut, the path
// would name "exitinfo.b" there, which the board never wrote. Like a file
// that cannot be opened, it leaves the stand-in values, and the file cut
// short is not read.
TEST_F(StatusLinesTest, AnExitInfoPathThatDoesNotFitLeavesTheStandIns) {
  // "RA/" and a name, 244 bytes in all with the drive: RA\exitinfo.bbs is 257.
  const std::string name(244 - std::string("C:\\RA\\").size(), 'n');
  CallerFields caller{.baud = 38400};
  caller.user = {.name = "Not Me", .handle = "Cut", .security = 9};
  // Placed where a path cut at 255 bytes would lead: 244 for RA, 1 for the backslash and 10 for
  // "exitinfo.b".
  board.WriteExitInfo(caller, "RA/" + name + "/exitinfo.b");
  const std::string ra = "C:\\RA\\" + name;
  // The case tests the cut only at this exact length, so a wrong one stops the test here.
  ASSERT_EQ(ra.size(), 244u);
  EXPECT_EQ(Show(ra.c_str()), kReturned);
  ExpectRows({{7, "0"}, {20, "0"}, {38, "Rurir Edura"}}, {{10, "Pseudo-Man"}, {55, "Zeq-WHQ"}});
}

TEST_F(StatusLinesTest, LongestValuesEndBeforeTheNextLabel) {
  CallerFields caller{.baud = 65535};
  caller.user = {.name = std::string(35, 'N'),
                 .location = std::string(25, 'L'),
                 .handle = std::string(35, 'H'),
                 .security = 65535};
  // The bytes are built first and patched afterwards, so that the length bytes can claim more than
  // the 35 characters their fields hold. The rows must still show 35.
  std::vector<std::uint8_t> bytes = board::ExitInfoBytes(caller);
  bytes[241] = 200;  // a name's length byte beyond its 36-byte field
  bytes[507] = 255;  // and a handle's
  board.Write("EXITINFO.BBS", bytes);
  EXPECT_EQ(Show("C:\\"), kReturned);
  ExpectRows({{7, "65535"}, {20, "65535"}, {38, std::string(35, 'N')}},
             {{10, std::string(35, 'H')}, {55, std::string(20, 'L')}});
  // The 35 characters of the handle fill columns 10 to 44, so one more would overwrite the first
  // letter of this label.
  EXPECT_EQ(Cells(25, 45, 9), "Location:");
}

// Started from a board of today's drop file, with no EXITINFO.BBS: the
// caller the drop file names, the stand-in place; a rate or a level too wide
// for its six columns shortened with k or M, never over the next label.
TEST_F(StatusLinesTest, ShowsTheDropFilesCallerWhereNoExitInfoIs) {
  struct Case {
    std::uint32_t security, baud;
    std::string security_shown, baud_shown;
  };
  // 999999 is the largest number that fits whole. 1000000 needs seven cells and becomes 1000k;
  // 4294967295 would still need eight as 4294967k, so it becomes 4294M, with the remainder dropped
  // and not rounded.
  const Case cases[] = {
      {100, 38400, "100", "38400"},
      {999999, 115200, "999999", "115200"},
      {1000000, 4294967295u, "1000k", "4294M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud_shown);
    // Assigns the whole record, so nothing of the round before stays in it.
    Door.DropFile = DropFileCaller{.present = true,
                                   .Name = ShortText<35>("Erika Muster"),
                                   .Handle = ShortText<35>("Eri"),
                                   .Security = c.security,
                                   .Baud = c.baud,
                                   .MinutesLeft = 60};
    EXPECT_EQ(Show("C:\\RA"), kReturned);
    ExpectRows({{7, c.security_shown}, {20, c.baud_shown}, {38, "Erika Muster"}},
               {{10, "Eri"}, {55, "Zeq-WHQ"}});
    // A six-digit security level ends in column 12, right before this label, and a six-digit rate
    // in column 25, right before the next.
    EXPECT_EQ(Cells(24, 13, 6), "Baud :");
    EXPECT_EQ(Cells(24, 26, 11), "User Name :");
  }
}

struct NoExitInfoCase {
  const char* name;
  const char* ra;
  // Runs inside the test, after SetUp has built the board; a lambda without captures converts to
  // this plain function pointer.
  void (*prepare)(const BoardFixture&);
  // Set where only the file's mode stands in the way, since mode bits do not stop root.
  bool as_a_user;
};
const NoExitInfoCase kNoExitInfoCases[] = {
    {"no file", "C:\\RA", [](const BoardFixture& b) { b.MakeDirectory("RA"); }, false},
    {"no directory", "C:\\NORA", [](const BoardFixture&) {}, false},
    {"no drive", "Q:\\RA", [](const BoardFixture&) {}, false},
    {"a directory of that name", "C:\\RA",
     [](const BoardFixture& b) { b.MakeDirectory("RA/EXITINFO.BBS"); }, false},
    {"read-only", "C:\\RA",
     [](const BoardFixture& b) {
       // The file is complete and readable, yet the defaults are expected: the door opens it for
       // reading and writing, and 0444 refuses the writing.
       chmod(b.WriteExitInfo({.baud = 2400, .user = {.name = "X"}}, "RA/EXITINFO.BBS").c_str(),
             0444);
     },
     true},
};

using NoExitInfoTest = testing_support::CaseTest<StatusLinesTest, NoExitInfoCase>;

TEST_P(NoExitInfoTest, DefaultsWhenExitInfoCannotBeOpened) {
  const NoExitInfoCase& c = TheCase();
  const std::vector<Value> row24 = {{7, "0"}, {20, "0"}, {38, "Rurir Edura"}};
  const std::vector<Value> row25 = {{10, "Pseudo-Man"}, {55, "Zeq-WHQ"}};
  c.prepare(board);
  // Starts at a value other than kReturned, so the check below depends on what Show returns.
  int code = 0;
  if (c.as_a_user) {
    // Lives for this block alone, around Show; the file was prepared before it with the rights the
    // test started with.
    WithoutRootRights as_a_user;  // root would open it anyway
    code = Show(c.ra);
  } else {
    code = Show(c.ra);
  }
  EXPECT_EQ(code, kReturned);
  ExpectRows(row24, row25);
}
INSTANTIATE_TEST_SUITE_P(Cases, NoExitInfoTest, testing_support::ValuesOf(kNoExitInfoCases),
                         testing_support::CaseName());

struct BrokenExitInfoCase {
  const char* name;
  // The length the file is cut to; 2362 is one byte less than the full record.
  std::size_t size;
  const char* line;
};
const BrokenExitInfoCase kBrokenExitInfoCases[] = {
    {"empty", 0, "Runtime error 100: disk read error (C:\\RA\\exitinfo.bbs)"},
    {"one byte short", 2362, "Runtime error 100: disk read error (C:\\RA\\exitinfo.bbs)"},
};

using BrokenExitInfoTest = testing_support::CaseTest<StatusLinesTest, BrokenExitInfoCase>;

TEST_P(BrokenExitInfoTest, BrokenExitInfoStopsTheDoor) {
  const BrokenExitInfoCase& c = TheCase();
  std::vector<std::uint8_t> bytes = board::ExitInfoBytes({.user = {.name = "X"}});
  // Cuts a valid record, so the length is the only thing wrong with the file.
  bytes.resize(c.size);
  board.Write("RA/EXITINFO.BBS", bytes);
  // RA already ends in a backslash here, and the expected message still has just one before the
  // file name.
  EXPECT_EQ(Show("C:\\RA\\"), 100);
  int found = 0;
  // The row of the message is left open. rfind with position 0 matches only at the start of a row,
  // which allows for the blanks that fill it up.
  for (int row = 1; row <= pc::kRows; ++row)
    if (pc::RowText(row).rfind(c.line, 0) == 0) ++found;
  EXPECT_EQ(found, 1) << "one line names the error and the path";
  EXPECT_EQ(pc::RowText(24), std::string(80, ' ')) << "no status line is drawn";
}
INSTANTIATE_TEST_SUITE_P(Cases, BrokenExitInfoTest, testing_support::ValuesOf(kBrokenExitInfoCases),
                         testing_support::CaseName());

struct RaDirCase {
  const char* name;
  const char* ra;  // nullptr: RA not set
};

const RaDirCase kBackslashCases[] = {{"without a backslash", "C:\\RA"},
                                     {"with a backslash", "C:\\RA\\"}};

using RaBackslashTest = testing_support::CaseTest<StatusLinesTest, RaDirCase>;

TEST_P(RaBackslashTest, RaEndsInABackslashOnlyOnce) {
  board.WriteExitInfo({.baud = 9600, .user = {.name = "Found"}}, "RA/EXITINFO.BBS");
  EXPECT_EQ(Show(TheCase().ra), kReturned);
  // Both forms of RA must give the same seven cells; a doubled backslash would take the place of
  // the blank.
  EXPECT_EQ(Cells(1, 1, 7), "C:\\RA\\ ");
  EXPECT_EQ(Cells(24, 38, 6), "Found ");
  EXPECT_EQ(Cells(24, 20, 5), "9600 ");
}
INSTANTIATE_TEST_SUITE_P(Cases, RaBackslashTest, testing_support::ValuesOf(kBackslashCases),
                         testing_support::CaseName());

const RaDirCase kNoRaCases[] = {{"unset", nullptr}, {"empty", ""}};

using RaNotSetTest = testing_support::CaseTest<StatusLinesTest, RaDirCase>;

TEST_P(RaNotSetTest, RaNotSetEndsWithItsTwoLines) {
  pc::TextBackground(1);  // the clear is black whatever came before
  // Show(nullptr) keeps what is set here; for the unset case SetUp has already removed the
  // variable.
  if (TheCase().ra) setenv("RA", TheCase().ra, 1);
  // Code 0 and not kReturned: ShowStatusLines ends the program instead of coming back to its
  // caller.
  EXPECT_EQ(Show(nullptr), 0);
  EXPECT_EQ(pc::RowText(1), RowWith(std::string(80, ' '), {{1, "Variable RA nicht gesetzt"}}));
  EXPECT_EQ(pc::RowText(2),
            RowWith(std::string(80, ' '), {{1, "Benutzen Sie den Befehl SET RA=<ra pfad>"}}));
  EXPECT_EQ(pc::AttrAt(1, 1), 0x07);
  // The cursor is on row 3 because the second line ends with a line break too.
  EXPECT_EQ(pc::WhereY(), 3);
  EXPECT_EQ(pc::RowText(24), std::string(80, ' '));
}
INSTANTIATE_TEST_SUITE_P(Cases, RaNotSetTest, testing_support::ValuesOf(kNoRaCases),
                         testing_support::CaseName());

TEST_F(StatusLinesTest, FileExistsOnlyForAFileOpenForReadWrite) {
  // Checked with root's rights dropped, so that a mode of 0444 refuses.
  chmod(board.Write("RA/THERE.BBS", {1, 2, 3}).c_str(), 0666);
  // A file of length 0 still exists. Mode 0666 lets the user without root's rights open it
  // whatever the umask was.
  chmod(board.Write("RA/EMPTY.BBS", {}).c_str(), 0666);
  board.MakeDirectory("RA/DIR.BBS");
  chmod(board.Write("RA/LOCKED.BBS", {1}).c_str(), 0444);
  const BoardFixture::Snapshot before = board.Take();
  struct Case {
    const char* path;
    bool exists;
  };
  // The paths differ in case from the names on disk, as DOS names may. A directory, a locked file,
  // an unmapped drive and an empty path all count as absent.
  const Case cases[] = {
      {"C:\\RA\\there.bbs", true},    {"C:\\RA\\EMPTY.BBS", true},    {"C:\\RA\\Empty.Bbs", true},
      {"C:\\RA\\missing.bbs", false}, {"C:\\NORA\\there.bbs", false}, {"C:\\RA\\dir.bbs", false},
      {"C:\\RA\\locked.bbs", false},  {"Z:\\there.bbs", false},       {"", false},
  };
  WithoutRootRights as_a_user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.exists);
  }
  // Opening for reading and writing must leave the files as they were.
  EXPECT_EQ(board.Take(), before);
}

}  // namespace
}  // namespace dorvane
