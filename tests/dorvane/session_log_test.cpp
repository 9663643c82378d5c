// The session log: its line for each way a session ends, in whole sessions
// on the virtual clock, to a file or to standard error; no line for a run
// that never reached the home screen; a log that cannot be opened; the way
// in (DORVANE_VIA) on the line; and the language setting beside it.
#include "dorvane/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dorvane/run.h"
#include "dorvane/settings.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/session.h"
#include "support/stream_capture.h"

namespace dorvane {
namespace {

using testing_support::BoardFixture;
using testing_support::SessionTest;
using testing_support::StreamCapture;

class SessionLogTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    board.WriteConfig(board.path());
    board.WriteLastCalls({{.line = 1, .handle = "Anrufer", .baud = 38400, .log_on = "10:00"}});
    board.WriteUsers({{.name = "Real", .location = "Ort", .handle = "User", .calls = 3}});
    board.WriteExitInfo(
        {.baud = 38400, .user = {.name = "Erika \"E\" Muster", .handle = "Eri\\", .security = 5}});
    setenv("RA", board.path().c_str(), 1);
    log_path = board.PathOf("sessions.log");
    Door.Session.line_form = ShortText<20>("telnet");
  }

  // Runs a session that logs to the file and returns the log's text.
  std::string Logged() {
    SetUpSessionLog(log_path);
    // The line is written by a restore step at the program's end.
    pc::EndProgram(Run().code);
    std::ifstream in(log_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  BoardFixture board;
  std::string log_path;
};

// 2026-01-01 at time 0 of the virtual clock; the farewell's 7.6 s end a quit.
constexpr const char* kStart = "dorvane session start=2026-01-01T00:00:00Z seconds=";
constexpr const char* kCaller =
    " line=telnet caller=exitinfo handle=\"Eri\\\\\" name=\"Erika \\\"E\\\" Muster\" ";

// How a session is brought to its end, besides the caller's keys.
enum class Ending {
  kKeys,            // the keys alone, then the carrier goes
  kIdleLimit,       // an idle limit of 60 s
  kCallersTime,     // a drop file's 2 minutes
  kSignal,          // SIGTERM at the first key read with nothing typed
  kBreak,           // Ctrl-Break there
  kUsersGone,       // USERS.BBS gone before the top callers read it
  kStoppedReading,  // the caller stopped reading (the line noted it)
};

struct EndCase {
  const char* name;
  std::string keys;  // the caller's, all typed at once
  Ending ending;
  std::string tail;  // after the caller's part; "{board}" for the board's folder
};
const EndCase kEndCases[] = {
    {"the quit entry",
     "\r 2\r 2\r\x1b"
     "2\r",
     Ending::kKeys, "screens=last,top,list end=quit"},
    {"a hang-up", "2\r", Ending::kKeys, "screens=top end=hangup"},
    {"the idle limit", "", Ending::kIdleLimit, "screens=none end=idle"},
    {"the caller's time", "", Ending::kCallersTime, "screens=none end=time-up"},
    {"a signal", "", Ending::kSignal, "screens=none end=signal signal=15"},
    {"Ctrl-Break", "", Ending::kBreak, "screens=none end=break"},
    {"a file error", "2\r", Ending::kUsersGone,
     "screens=top end=file-error code=2 file=\"{board}\\\\users.bbs\""},
    {"a caller who stopped reading", "", Ending::kStoppedReading, "screens=none end=idle"},
};

using SessionEndTest = testing_support::CaseTest<SessionLogTest, EndCase>;

TEST_P(SessionEndTest, EveryWayASessionEndsHasItsLine) {
  const EndCase& c = TheCase();
  switch (c.ending) {
    case Ending::kKeys:
      break;
    case Ending::kIdleLimit:
      Fossil.idle_limit_ms = 60000;
      break;
    case Ending::kCallersTime:
      Fossil.session_end_ms = 120000;
      break;
    case Ending::kSignal:
      line.on_empty = [] { pc::Terminate(128 + 15); };
      break;
    case Ending::kBreak:
      line.on_empty = [] { pc::Terminate(255); };
      break;
    case Ending::kUsersGone:
      std::filesystem::remove(board.PathOf("USERS.BBS"));
      break;
    case Ending::kStoppedReading:
      Door.Session.stalled = true;
      line.on_empty = [this] { line.carrier = false; };
      break;
  }
  std::string tail = c.tail;
  if (const std::size_t at = tail.find("{board}"); at != std::string::npos)
    tail.replace(at, 7, board.path());
  line.Type(c.keys);
  const std::string log = Logged();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
  EXPECT_EQ(log.find(kStart), 0u) << log;
  EXPECT_NE(log.find(kCaller), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find(kCaller) + std::string(kCaller).size()), tail + "\n") << log;
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionEndTest, testing_support::ValuesOf(kEndCases),
                         testing_support::CaseName());

TEST_F(SessionLogTest, ASessionsSecondsAreItsLength) {
  line.Type("8\r");  // up to the last entry: the farewell of 7.6 s
  const std::string log = Logged();
  EXPECT_NE(log.find("seconds=7 "), std::string::npos) << log;
}

// DORVANE_VIA puts the way in after the line's form; unset, the line has no
// such field (above); a value that is no word is refused before the door
// starts.
TEST_F(SessionLogTest, TheWayInFollowsTheLinesForm) {
  ASSERT_TRUE(SetUpVia("ssh"));
  line.Type("8\r");
  const std::string log = Logged();
  // A server started the door, no board: EXITINFO.BBS is not the caller's.
  EXPECT_NE(log.find(" seconds=7 line=telnet via=ssh caller=unknown screens="), std::string::npos)
      << log;

  struct Case {
    const char* value;
    const char* shown;  // as the refusal shows it; nullptr: accepted
  };
  const Case cases[] = {
      {"", nullptr},
      {"telnet", nullptr},
      {"web-2", nullptr},
      {"Node_12", nullptr},
      {"sixteen-bytes-xx", nullptr},
      {"seventeen-bytes-x", "seventeen-bytes-x"},
      {"ssh x", "ssh x"},
      {"a\"b", "a\"b"},
      {"\x1b[2J", "\\x1B[2J"},
      {"ssh\n", "ssh\\x0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Door.Session.via = ShortText<16>("before");
    StreamCapture err(STDERR_FILENO);
    EXPECT_EQ(SetUpVia(c.value), c.shown == nullptr);
    const std::string said = err.Finish();
    if (c.shown == nullptr) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(Door.Session.via.view(), c.value);
    } else {
      EXPECT_EQ(said, std::string("dorvane: DORVANE_VIA=\"") + c.shown +
                          "\": must be a word of 1 to 16 letters, digits, '-' or '_', such as "
                          "ssh or telnet\n");
      EXPECT_EQ(Door.Session.via.view(), "before");
    }
  }
}

TEST_F(SessionLogTest, ARunThatNeverReachesTheHomeScreenHasNoLine) {
  unsetenv("RA");
  StreamCapture err(STDERR_FILENO);  // the RA lines' copy
  EXPECT_EQ(Logged(), "") << "RA not set: no session began";
  err.Finish();
}

TEST_F(SessionLogTest, ToStandardErrorAndNowhereElse) {
  StreamCapture err(STDERR_FILENO);
  SetUpSessionLog("-");
  line.Type("8\r");
  pc::EndProgram(Run().code);
  const std::string text = err.Finish();
  EXPECT_EQ(text.find(kStart), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "end=quit\n");
}

TEST_F(SessionLogTest, ALogThatCannotBeOpenedIsSaidOnceAndTheDoorRunsOn) {
  StreamCapture err(STDERR_FILENO);
  SetUpSessionLog(board.PathOf("no/such/dir/sessions.log"));
  const std::string said = err.Finish();
  EXPECT_NE(said.find("dorvane: DORVANE_LOG=\""), std::string::npos) << said;
  EXPECT_NE(said.find("the log cannot be opened (No such file or directory); the door runs "
                      "without one"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1);
  line.Type("8\r");
  EXPECT_EQ(Run().code, 0);
}

// Whose names the line gives and where they came from: the drop file the
// board wrote for the call (with its node), EXITINFO.BBS on a line a board
// handed over, and nobody named where neither is, or where the door serves
// the line itself and EXITINFO.BBS holds the board's last caller.
struct NamesCase {
  const char* name;
  bool exit_info;
  bool drop_file;
  bool from_a_board;
  std::string fields;  // between line= and screens=
};
const NamesCase kNamesCases[] = {
    {"EXITINFO.BBS from the board", true, false, true,
     " caller=exitinfo handle=\"Eri\\\\\" name=\"Erika \\\"E\\\" Muster\" "},
    {"EXITINFO.BBS on a line the door serves itself", true, false, false, " caller=unknown "},
    {"a drop file beside EXITINFO.BBS", true, true, false,
     " node=3 caller=door32 handle=\"Dropped\" name=\"Drop \xC3\x84rger\" "},
    {"neither", false, false, true, " caller=unknown "},
};

using SessionNamesTest = testing_support::CaseTest<SessionLogTest, NamesCase>;

TEST_P(SessionNamesTest, TheLineSaysWhoseNamesItGives) {
  const NamesCase& c = TheCase();
  std::filesystem::remove(log_path);
  if (!c.exit_info) std::filesystem::remove(board.PathOf("EXITINFO.BBS"));
  Door.Session.line_from_a_board = c.from_a_board;
  if (c.drop_file) {
    Door.DropFile.present = true;
    Door.DropFile.Node = 3;
    Door.DropFile.Handle = ShortText<35>("Dropped");
    Door.DropFile.Name = ShortText<35>("Drop \x8Erger");
  }
  line.Type("8\r");
  const std::string log = Logged();
  const std::size_t from = log.find(" line=telnet") + std::string(" line=telnet").size();
  EXPECT_EQ(log.substr(from, log.find("screens=") - from), c.fields) << log;
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionNamesTest, testing_support::ValuesOf(kNamesCases),
                         testing_support::CaseName());

// RA unset: the local screen's two lines, and where they go to the journal,
// each at priority err with a hint of where a service sets RA; at a file
// or a pipe of the board's, the two lines alone, without a prefix.
struct RaNotSetCase {
  const char* name;
  bool journal;
};
const RaNotSetCase kRaNotSetCases[] = {{"the journal", true}, {"a pipe", false}};

using RaNotSetLogTest = testing_support::CaseTest<SessionLogTest, RaNotSetCase>;

TEST_P(RaNotSetLogTest, RaNotSetIsAnErrorInTheJournalWithTheServicesHint) {
  const bool journal = TheCase().journal;
  unsetenv("RA");
  StreamCapture err(STDERR_FILENO);
  if (journal) {
    struct stat info {};
    fstat(STDERR_FILENO, &info);
    setenv("JOURNAL_STREAM",
           (std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)).c_str(), 1);
  }
  EXPECT_EQ(Run().code, 0);
  unsetenv("JOURNAL_STREAM");
  const std::string said = err.Finish();
  const std::string lines = "Variable RA nicht gesetzt\nBenutzen Sie den Befehl SET RA=<ra pfad>\n";
  if (journal) {
    EXPECT_EQ(said.rfind("<3>Variable RA nicht gesetzt\n<3>Benutzen Sie den Befehl SET "
                         "RA=<ra pfad>\n<3>dorvane: RA names no board: set it in the "
                         "service's drop-in (systemctl edit dorvane-telnet@.service",
                         0),
              0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3);
  } else {
    EXPECT_EQ(said, lines);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, RaNotSetLogTest, testing_support::ValuesOf(kRaNotSetCases),
                         testing_support::CaseName());

TEST(Language, DorvaneLanguageChoosesTheScreensLanguage) {
  ResetDoor();
  struct Case {
    const char* value;
    bool accepted;
    ScreenLanguage language;
  };
  const Case cases[] = {
      {"", true, ScreenLanguage::kGerman},         {"de", true, ScreenLanguage::kGerman},
      {"en", true, ScreenLanguage::kEnglish},      {"EN", true, ScreenLanguage::kEnglish},
      {"english", false, ScreenLanguage::kGerman}, {"fr", false, ScreenLanguage::kGerman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Door.Language = ScreenLanguage::kGerman;
    StreamCapture err(STDERR_FILENO);
    EXPECT_EQ(SetUpLanguage(c.value), c.accepted);
    const std::string said = err.Finish();
    EXPECT_EQ(Door.Language, c.language);
    if (c.accepted) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, std::string("dorvane: DORVANE_LANGUAGE=\"") + c.value +
                          "\": not a language of the door's; accepted: de or en\n");
    }
  }
  ResetDoor();
}

}  // namespace
}  // namespace dorvane
