// Reading the board's files: ReadConfig, the reading pattern of the lists,
// and the stop on a file error with its exit code and its one line, on
// fixture boards that no run may change.
#include "dorvane/ra/board_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/run.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/door_fixture.h"
#include "support/fake_line.h"
#include "support/stream_capture.h"

namespace dorvane {
namespace {

using testing_support::BoardFixture;
using testing_support::FakeLine;
using testing_support::UserFields;
using testing_support::WithoutRootRights;

constexpr int kReturned = -1;

class BoardFilesTest : public testing_support::DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();  // a caller on line: nothing of a stop may reach them
    setenv("DORVANE_DRIVE_C", board.path().c_str(), 1);
    unsetenv("DORVANE_DRIVE_E");
    unsetenv("RA");
  }
  void TearDown() override {
    EXPECT_EQ(line.sent, "") << "the caller got bytes from a file operation";
    unsetenv("DORVANE_DRIVE_C");
    unsetenv("RA");
    DoorFixture::TearDown();
  }

  // Runs body and returns the exit code it ended with, or kReturned.
  template <typename Body>
  static int Run(Body body) {
    try {
      body();
      return kReturned;
    } catch (const pc::ProgramEnd& end) {
      return end.code;
    }
  }

  // The rows of the local screen that hold an error report.
  static std::vector<std::string> ErrorLines() {
    std::vector<std::string> lines;
    for (int row = 1; row <= pc::kRows; ++row) {
      std::string text = pc::RowText(row);
      if (text.find("Runtime error") == std::string::npos) continue;
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }

  BoardFixture board;
};

TEST_F(BoardFilesTest, ReadConfigTakesUserBasePathUnchanged) {
  struct Case {
    const char* ra_dir;
    const char* user_base_path;
  };
  const Case cases[] = {
      {"C:\\RA", "C:\\RA\\USERS"},
      {"C:\\RA", "C:\\RA\\USERS\\"},  // a trailing backslash stays
      {"c:\\ra", "D:"},
      {"C:\\RA\\", "x"},  // the path to config.ra holds two backslashes in a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ra_dir);
    board.WriteConfig(c.user_base_path, "RA/CONFIG.RA");
    const BoardFixture::Snapshot before = board.Take();
    Door.RaDir = Text(c.ra_dir);
    EXPECT_EQ(Run(ReadConfig), kReturned);
    EXPECT_EQ(Door.UserBaseDir.view(), c.user_base_path);
    EXPECT_EQ(Buffers.Config.UserBasePath.view(), c.user_base_path);
    EXPECT_EQ(board.Take(), before);
  }
}

// Each failure of ReadConfig: its exit code and its one line, and the board as it was.
struct ConfigFailureCase {
  const char* name;
  const char* ra_dir;
  int size;  // of RA/CONFIG.RA; -1: none, -2: a directory of that name
  bool read_only;
  int code;
  const char* line;
};
const ConfigFailureCase kConfigFailureCases[] = {
    {"missing file", "C:\\RA", -1, false, 2,
     "Runtime error 002: file not found (C:\\RA\\config.ra)"},
    {"missing directory", "C:\\NORA", 6331, false, 3,
     "Runtime error 003: path not found (C:\\NORA\\config.ra)"},
    {"drive without a directory", "E:\\RA", 6331, false, 3,
     "Runtime error 003: path not found (E:\\RA\\config.ra)"},
    {"empty", "C:\\RA", 0, false, 100, "Runtime error 100: disk read error (C:\\RA\\config.ra)"},
    {"one byte short", "C:\\RA", 6330, false, 100,
     "Runtime error 100: disk read error (C:\\RA\\config.ra)"},
    {"a directory", "C:\\RA", -2, false, 5, "Runtime error 005: access denied (C:\\RA\\config.ra)"},
    {"read-only", "C:\\RA", 6331, true, 5, "Runtime error 005: access denied (C:\\RA\\config.ra)"},
};

using ConfigFailureTest = testing_support::CaseTest<BoardFilesTest, ConfigFailureCase>;

TEST_P(ConfigFailureTest, ConfigFailuresStopWithTheirErrorNumber) {
  const ConfigFailureCase& c = TheCase();
  std::filesystem::remove_all(board.PathOf("RA"));
  board.MakeDirectory("RA");
  if (c.size >= 0) {
    std::vector<std::uint8_t> bytes = board::ConfigBytes("C:\\RA");
    bytes.resize(static_cast<std::size_t>(c.size));
    const std::string file = board.Write("RA/CONFIG.RA", bytes);
    if (c.read_only) chmod(file.c_str(), 0444);
  } else if (c.size == -2) {
    board.MakeDirectory("RA/CONFIG.RA");
  }
  const BoardFixture::Snapshot before = board.Take();
  Door.RaDir = Text(c.ra_dir);
  int code = 0;
  if (c.read_only) {
    WithoutRootRights as_a_user;  // root would open it anyway
    code = Run(ReadConfig);
  } else {
    code = Run(ReadConfig);
  }
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{c.line});
  EXPECT_TRUE(Door.UserBaseDir.empty());
  EXPECT_EQ(board.Take(), before);
}
INSTANTIATE_TEST_SUITE_P(Cases, ConfigFailureTest, testing_support::ValuesOf(kConfigFailureCases),
                         testing_support::CaseName());

struct CutUsersCase {
  const char* name;
  std::size_t cut_bytes;  // of a fourth record after the three whole ones
  int code;
};
const CutUsersCase kCutUsersCases[] = {
    {"whole records", 0, kReturned},
    {"cut in the middle of the fourth", 500, 100},
    {"one byte of a fourth", 1, 100},
};

using CutUsersTest = testing_support::CaseTest<BoardFilesTest, CutUsersCase>;

TEST_P(CutUsersTest, UsersAreReadRecordByRecordUntilTheCut) {
  const CutUsersCase& c = TheCase();
  const std::vector<UserFields> users = {
      {.name = "Erste", .calls = 1},
      {.name = "Zweite", .calls = 70000},
      {.name = "Dritte", .flags_a = 1},
  };
  std::vector<std::uint8_t> bytes = board::RecordsBytes(users, board::UserBytes);
  bytes.resize(bytes.size() + c.cut_bytes, 'x');
  board.Write("USERS/USERS.BBS", bytes);
  const BoardFixture::Snapshot before = board.Take();
  Door.UserBaseDir = Text("C:\\USERS\\");  // two backslashes before users.bbs

  std::vector<std::string> seen;
  const int code = Run([&] {
    OpenUsersFile();
    while (!BoardFileAtEnd()) {
      ReadUsersRecord();
      seen.push_back(std::string(Buffers.Users.Name.view()) + "/" +
                     std::to_string(Buffers.Users.Calls) +
                     (IsListedUser(Buffers.Users) ? "" : "-"));
    }
    CloseBoardFile();
  });
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(seen, (std::vector<std::string>{"Erste/1", "Zweite/70000", "Dritte/0-"}))
      << "the whole records are handled before the cut one stops the door";
  if (c.code == 100)
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{
                                "Runtime error 100: disk read error (C:\\USERS\\\\users.bbs)"});
  else
    EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(board.Take(), before);
}
INSTANTIATE_TEST_SUITE_P(Cases, CutUsersTest, testing_support::ValuesOf(kCutUsersCases),
                         testing_support::CaseName());

TEST_F(BoardFilesTest, EmptyOrMissingUsersFile) {
  board.Write("USERS.BBS", {});
  const BoardFixture::Snapshot before = board.Take();
  Door.UserBaseDir = Text("C:");
  int records = 0;
  EXPECT_EQ(Run([&] {
              OpenUsersFile();
              while (!BoardFileAtEnd()) {
                ReadUsersRecord();
                ++records;
              }
              CloseBoardFile();
            }),
            kReturned);
  EXPECT_EQ(records, 0) << "nothing is read from an empty file";

  Door.UserBaseDir = Text("C:\\GONE");
  EXPECT_EQ(Run(OpenUsersFile), 3);
  board.MakeDirectory("EMPTY");
  Door.UserBaseDir = Text("C:\\EMPTY");
  EXPECT_EQ(Run(OpenUsersFile), 2);
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines().back(), "Runtime error 002: file not found (C:\\EMPTY\\users.bbs)");
  EXPECT_EQ(board.Take().size(), before.size()) << "no file was made by opening";
}

// A user base path of 250 bytes: "\users.bbs" does not fit after it, and
// cut, the path would name ".../user" there. Nothing is opened; the door
// ends with 3 and says the path is too long, whichever file waits there.
TEST_F(BoardFilesTest, AUsersPathThatDoesNotFitIsNotOpenedCut) {
  const std::string dir = "C:\\" + std::string(247, 'u');
  board.Write(std::string(247, 'u') + "/user", std::vector<std::uint8_t>(1016, 0));
  Door.UserBaseDir = Text(dir);
  ASSERT_EQ(Door.UserBaseDir.size(), 250u);
  EXPECT_EQ(Run(OpenUsersFile), 3);
  // The line, which wraps over rows of the local screen.
  std::string report;
  for (int row = 1; row <= pc::kRows; ++row)
    if (!report.empty() || pc::RowText(row).find("Runtime error") == 0) report += pc::RowText(row);
  report.erase(report.find_last_not_of(' ') + 1);
  EXPECT_EQ(report.find("Runtime error 003: path too long (C:\\uuu"), 0u) << report;
  EXPECT_NE(report.find("uuu...uuu"), std::string::npos) << "shown by its start and end";
  EXPECT_EQ(report.substr(report.size() - 11), "\\users.bbs)");
}

TEST_F(BoardFilesTest, LastCallsInFileOrder) {
  board.WriteLastCalls({{.line = 1, .name = "A", .handle = "a", .baud = 2400, .log_on = "10:00"},
                        {.line = 2, .name = "B", .handle = "b", .baud = 38400, .log_on = "23:59"}},
                       "RA/LASTCALL.BBS");
  const BoardFixture::Snapshot before = board.Take();
  Door.RaDir = Text("C:\\RA");
  std::vector<std::string> seen;
  EXPECT_EQ(Run([&] {
              OpenLastCallFile();
              while (!BoardFileAtEnd()) {
                ReadLastCallRecord();
                seen.push_back(std::string(Buffers.LastCall.Name.view()) + " " +
                               std::to_string(Buffers.LastCall.Baud) + " " +
                               std::string(Buffers.LastCall.LogOn.view()));
              }
              CloseBoardFile();
            }),
            kReturned);
  EXPECT_EQ(seen, (std::vector<std::string>{"A 2400 10:00", "B 38400 23:59"}));
  EXPECT_EQ(board.Take(), before);
}

TEST_F(BoardFilesTest, StopReportsOnALineOfItsOwn) {
  pc::GotoXY(30, 10);
  pc::Write("abc");
  EXPECT_EQ(Run([] { StopOnFileError(pc::DosError::kAccessDenied, "C:\\RA\\users.bbs"); }), 5);
  EXPECT_EQ(pc::RowText(11).substr(0, 51), "Runtime error 005: access denied (C:\\RA\\users.bbs) ");
  EXPECT_EQ(pc::RowText(10).substr(29, 4), "abc ") << "what was on screen stays";
  EXPECT_EQ(pc::WhereY(), 12);
}

// A file error's line reaches standard error where nothing else keeps it:
// always when no terminal shows the local screen, else only when standard
// error is no terminal (a terminal there shows the screen).
struct ErrorCopyCase {
  const char* name;
  LocalScreen shown;
  bool stderr_is_terminal;
  bool copied;
};
const ErrorCopyCase kErrorCopyCases[] = {
    {"nothing shows the screen, stderr a pipe", LocalScreen::kNotShown, false, true},
    {"nothing shows the screen, stderr a terminal", LocalScreen::kNotShown, true, true},
    {"a terminal shows the screen, stderr a pipe", LocalScreen::kOnTerminal, false, true},
    {"a terminal shows the screen and is stderr", LocalScreen::kOnTerminal, true, false},
    {"the caller on stdio, stderr a pipe", LocalScreen::kCallerOnStdio, false, true},
    // No terminal shows the screen; one that is the caller's own gets
    // nothing either way (pc/plain_text.h sends its lines to the system log).
    {"the caller on stdio, stderr a terminal", LocalScreen::kCallerOnStdio, true, true},
};

using ErrorLineCopyTest = testing_support::CaseTest<BoardFilesTest, ErrorCopyCase>;

TEST_P(ErrorLineCopyTest, TheErrorLineGoesToStandardErrorWhereNothingElseKeepsIt) {
  const ErrorCopyCase& c = TheCase();
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  Door.Shown = c.shown;
  std::string got;
  {
    testing_support::StreamCapture pipe_err(STDERR_FILENO);
    const int saved = dup(STDERR_FILENO);
    if (c.stderr_is_terminal) dup2(terminal, STDERR_FILENO);
    EXPECT_EQ(Run([] { StopOnFileError(pc::DosError::kAccessDenied, "C:\\K\x94LN\\users.bbs"); }),
              5);
    dup2(saved, STDERR_FILENO);
    close(saved);
    got = pipe_err.Finish();
  }
  char buffer[512];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  // The CP437 byte reaches standard error as the UTF-8 of its glyph.
  EXPECT_EQ(got.find("C:\\K\xC3\xB6LN\\users.bbs") != std::string::npos, c.copied) << got;
  EXPECT_EQ(ErrorLines().size(), 1u) << "the local screen shows the line in every case";

  close(terminal);
  close(master);
}
INSTANTIATE_TEST_SUITE_P(Cases, ErrorLineCopyTest, testing_support::ValuesOf(kErrorCopyCases),
                         testing_support::CaseName());

// The copy on standard error names the host file that was tried where it is
// not the DOS path; the local screen's line stays as it is. "{root}" stands
// for the board's folder.
struct HostPathCase {
  const char* name;
  std::string ra_dir;
  int config_size;  // of RA/CONFIG.RA; -1: none
  std::string local_line;
  std::string stderr_line;
};
const HostPathCase kHostPathCases[] = {
    {"a drive letter", "C:\\RA", -1, "Runtime error 002: file not found (C:\\RA\\config.ra)",
     "Runtime error 002: file not found (C:\\RA\\config.ra, tried as {root}/RA/config.ra)"},
    {"a name found in another case", "C:\\RA", 0,
     "Runtime error 100: disk read error (C:\\RA\\config.ra)",
     "Runtime error 100: disk read error (C:\\RA\\config.ra, tried as {root}/RA/CONFIG.RA)"},
    {"a host path with a backslash", "{root}/ra", -1,
     "Runtime error 002: file not found ({root}/ra\\config.ra)",
     "Runtime error 002: file not found ({root}/ra\\config.ra, tried as {root}/RA/config.ra)"},
    {"a drive without a host directory", "E:\\RA", -1,
     "Runtime error 003: path not found (E:\\RA\\config.ra)",
     "Runtime error 003: path not found (E:\\RA\\config.ra, DORVANE_DRIVE_E is not set)"},
};

// text with "{root}" put in for root.
std::string Rooted(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

using HostPathTest = testing_support::CaseTest<BoardFilesTest, HostPathCase>;

TEST_P(HostPathTest, StandardErrorNamesTheHostPathTried) {
  const HostPathCase& c = TheCase();
  const std::string root = board.path();
  std::filesystem::remove_all(board.PathOf("RA"));
  board.MakeDirectory("RA");
  if (c.config_size >= 0)
    board.Write("RA/CONFIG.RA", std::vector<std::uint8_t>(static_cast<std::size_t>(c.config_size)));
  Door.RaDir = Text(Rooted(c.ra_dir, root));
  Door.Shown = LocalScreen::kNotShown;
  testing_support::StreamCapture err(STDERR_FILENO);
  Run(ReadConfig);
  EXPECT_EQ(err.Finish(), Rooted(c.stderr_line, root) + "\n");
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{Rooted(c.local_line, root)});
}
INSTANTIATE_TEST_SUITE_P(Cases, HostPathTest, testing_support::ValuesOf(kHostPathCases),
                         testing_support::CaseName());

// A path the host takes as it stands gets no second name; a host path keeps
// its own bytes (UTF-8 here), which are not read as CP437.
TEST_F(BoardFilesTest, AHostPathAsItStandsGetsNoSecondName) {
  const std::string root = board.path();
  Door.Shown = LocalScreen::kNotShown;
  {
    testing_support::StreamCapture err(STDERR_FILENO);
    Run([&] { StopOnFileError(pc::DosError::kAccessDenied, root + "/users.bbs"); });
    EXPECT_EQ(err.Finish(), "Runtime error 005: access denied (" + root + "/users.bbs)\n");
  }
  board.MakeDirectory("Straße");
  {
    testing_support::StreamCapture err(STDERR_FILENO);
    Run([&] { StopOnFileError(pc::DosError::kFileNotFound, root + "/Straße\\users.bbs"); });
    const std::string text = err.Finish();
    const std::string tail = ", tried as " + root + "/Straße/users.bbs)\n";
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// A whole door run that meets a missing CONFIG.RA after the status lines.
TEST_F(BoardFilesTest, DoorEndsAtStartUpOnAMissingConfig) {
  board.WriteExitInfo({.baud = 38400, .user = {.name = "Wolfgang", .handle = "Wolle"}});
  const BoardFixture::Snapshot before = board.Take();
  setenv("RA", "C:\\", 1);
  const int code = Run([] { DoorMain("1 38400"); });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(ErrorLines(),
            std::vector<std::string>{"Runtime error 002: file not found (C:\\config.ra)"});
  // The report goes at the cursor, after the status lines, on a line of its own.
  int name_row = 0, error_row = 0;
  for (int row = 1; row <= pc::kRows; ++row) {
    if (pc::RowText(row).find("Wolfgang") != std::string::npos) name_row = row;
    if (pc::RowText(row).find("Runtime error") == 0) error_row = row;
  }
  EXPECT_NE(name_row, 0) << "the status lines were drawn";
  EXPECT_EQ(error_row, name_row + 2);
  EXPECT_EQ(pc::Screen().cursor_shape, 0x0607) << "the stop comes before the cursor is hidden";
  EXPECT_EQ(board.Take(), before);
}

}  // namespace
}  // namespace dorvane
