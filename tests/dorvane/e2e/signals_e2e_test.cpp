// The door's binary on the sysop's terminal, run as a shell runs a job, and
// the signals a sysop, a BBS or the system may send it: every one that ends
// it leaves the terminal as it was, with the cursor shown, within a second;
// a stop gives the terminal back and the door draws its screen again when it
// goes on in the foreground.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "support/board_fixture.h"
#include "support/caller_terminal.h"
#include "support/process.h"
#include "support/terminal_job.h"

namespace {

using testing_support::CallerTerminal;
using testing_support::CursorShownAtTheEnd;
using testing_support::ModesAsBefore;
using testing_support::MsSince;
using testing_support::Raw;
using testing_support::RowText;
using testing_support::TerminalJob;

using Clock = std::chrono::steady_clock;

bool ShowsHomeScreen(const CallerTerminal& screen) {
  return RowText(screen, 12).find("Zeq-Dorvane beenden") != std::string::npos;
}

class DoorSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.WriteConfig(board.path());
    board.WriteLastCalls({});
    board.WriteUsers({});
  }
  // The door started by the sysop with no caller on line.
  TerminalJob::Options Door() const {
    return {DORVANE_BINARY, {"1", "38400"}, {"RA=" + board.path(), "DORVANE_LINE=none"}};
  }
  testing_support::BoardFixture board;
};

TEST_F(DoorSignalTest, EverySignalThatEndsTheDoorRestoresTheTerminalFirst) {
  struct Case {
    int signal_number;
    int exit_code;
  };
  const Case cases[] = {
      {SIGHUP, 0},    // as a lost carrier
      {SIGINT, 255},  // as Ctrl-Break
      {SIGQUIT, 128 + SIGQUIT},
      {SIGUSR1, 128 + SIGUSR1},
      {SIGUSR2, 128 + SIGUSR2},
      {SIGALRM, 128 + SIGALRM},
      {SIGTERM, 128 + SIGTERM},
      {SIGSTKFLT, 128 + SIGSTKFLT},
      {SIGXCPU, 128 + SIGXCPU},
      {SIGXFSZ, 128 + SIGXFSZ},
      {SIGVTALRM, 128 + SIGVTALRM},
      {SIGPROF, 128 + SIGPROF},
      {SIGIO, 128 + SIGIO},
      {SIGPWR, 128 + SIGPWR},
      {SIGRTMIN, 128 + SIGRTMIN},
      {SIGRTMAX, 128 + SIGRTMAX},
      {SIGSYS, 128 + SIGSYS},
      {SIGSEGV, 128 + SIGSEGV},
      {SIGABRT, 128 + SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal_number);
    TerminalJob door(Door());
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.PumpUntil([&] { return ShowsHomeScreen(door.sysop); }, 5000));
    ASSERT_TRUE(Raw(door.modes()));
    const std::size_t mark = door.output.size();
    const Clock::time_point sent = Clock::now();
    door.Signal(c.signal_number);
    TerminalJob::Report report;
    ASSERT_TRUE(door.WaitForReport(&report, 3000));
    EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
    EXPECT_EQ(report.exit_code, c.exit_code);
    EXPECT_LE(MsSince(sent), 1000);
    EXPECT_TRUE(ModesAsBefore(door));
    EXPECT_TRUE(CursorShownAtTheEnd(door.output, mark));
  }
}

// With DORVANE_LOG=- at the sysop's terminal the session's line comes after
// the terminal has been given back (its modes, the cursor shown again), on a
// row of its own, not into the last screen.
TEST_F(DoorSignalTest, TheSessionLineFollowsTheTerminalGivenBack) {
  TerminalJob::Options options = Door();
  options.env.push_back("DORVANE_LOG=-");
  TerminalJob door(options);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.PumpUntil([&] { return ShowsHomeScreen(door.sysop); }, 5000));
  const std::size_t mark = door.output.size();
  door.Signal(SIGTERM);
  TerminalJob::Report report;
  ASSERT_TRUE(door.WaitForReport(&report, 3000));
  EXPECT_EQ(report.exit_code, 128 + SIGTERM);
  const std::string tail = door.output.substr(mark);
  const std::size_t line = tail.find("dorvane session start=");
  ASSERT_NE(line, std::string::npos) << "no session line";
  EXPECT_NE(tail.find(" end=signal signal=15", line), std::string::npos);
  const std::size_t shown = tail.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_LT(shown, line) << "the line came before the terminal was given back";
  EXPECT_EQ(tail.compare(line - 2, 2, "\r\n"), 0) << "the line does not start a row";
}

TEST_F(DoorSignalTest, AStopGivesTheTerminalBackAndTheForegroundGetsTheScreenAgain) {
  enum class Then { kForeground, kBackgroundThenForeground, kKillInTheBackground };
  struct Case {
    const char* name;
    Then then;
  };
  const Case cases[] = {
      {"fg", Then::kForeground},
      {"bg, then fg", Then::kBackgroundThenForeground},
      {"kill %1: SIGTERM and SIGCONT while the shell keeps the terminal",
       Then::kKillInTheBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalJob door(Door());
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.PumpUntil([&] { return ShowsHomeScreen(door.sysop); }, 5000));
    const std::size_t at_stop = door.output.size();
    door.Signal(SIGTSTP);
    TerminalJob::Report report;
    ASSERT_TRUE(door.WaitForReport(&report, 3000));
    ASSERT_EQ(report.kind, TerminalJob::Report::kStopped);
    EXPECT_EQ(report.stop_signal, SIGTSTP);
    EXPECT_TRUE(ModesAsBefore(door)) << "while stopped";
    EXPECT_TRUE(CursorShownAtTheEnd(door.output, at_stop)) << "while stopped";
    const std::size_t stopped = door.output.size();

    if (c.then == Then::kKillInTheBackground) {
      const Clock::time_point sent = Clock::now();
      door.Signal(SIGTERM);
      door.Signal(SIGCONT);
      // The shell may see the door go on, or only its end when that comes at once.
      do {
        ASSERT_TRUE(door.WaitForReport(&report, 3000));
      } while (report.kind == TerminalJob::Report::kContinued);
      EXPECT_EQ(report.kind, TerminalJob::Report::kEnded) << "not stopped again";
      EXPECT_EQ(report.exit_code, 128 + SIGTERM);
      EXPECT_LE(MsSince(sent), 1000);
      EXPECT_EQ(door.output.size(), stopped) << "nothing written to the shell's terminal";
      EXPECT_TRUE(ModesAsBefore(door));
      continue;
    }

    if (c.then == Then::kBackgroundThenForeground) {
      // In the background the door stops as it reaches for the terminal.
      door.Background();
      do {
        ASSERT_TRUE(door.WaitForReport(&report, 3000));
      } while (report.kind == TerminalJob::Report::kContinued);
      ASSERT_EQ(report.kind, TerminalJob::Report::kStopped);
      EXPECT_EQ(report.stop_signal, SIGTTOU);
      EXPECT_TRUE(ModesAsBefore(door)) << "in the background";
      EXPECT_EQ(door.output.size(), stopped) << "nothing written to the shell's terminal";
    }

    door.Foreground();
    ASSERT_TRUE(door.WaitForReport(&report, 3000));
    EXPECT_EQ(report.kind, TerminalJob::Report::kContinued);
    // The whole screen comes again: what came after the stop alone shows it.
    CallerTerminal redrawn;
    EXPECT_TRUE(door.PumpUntil(
        [&] {
          redrawn.Reset();
          redrawn.FeedUtf8(std::string_view(door.output).substr(stopped));
          if (!ShowsHomeScreen(redrawn)) return false;
          for (int row = 1; row <= 25; ++row)
            if (RowText(redrawn, row) != RowText(door.sysop, row)) return false;
          return true;
        },
        3000))
        << "row 12 after the stop: " << RowText(redrawn, 12);
    EXPECT_TRUE(Raw(door.modes())) << "the door has the terminal again";

    // The door goes on: the menu's last entry ends it as ever.
    door.Type("222\r");
    ASSERT_TRUE(door.WaitForReport(&report, 10000));
    EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_TRUE(ModesAsBefore(door));
  }
}

// Stop requests that come faster than the door acts on them, or while it is
// stopped, are one request: after 300 rapid pairs of SIGTSTP and SIGCONT one
// fg at most brings it back for good, and it goes on.
TEST_F(DoorSignalTest, RapidStopsAndContinuesFoldIntoOneStop) {
  TerminalJob door(Door());
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.PumpUntil([&] { return ShowsHomeScreen(door.sysop); }, 5000));
  for (int pair = 0; pair < 300; ++pair) {
    door.Signal(SIGTSTP);
    door.Signal(SIGCONT);
  }
  // What the shell saw of the burst, to its end.
  TerminalJob::Report report;
  TerminalJob::Report::Kind last = TerminalJob::Report::kContinued;
  while (door.WaitForReport(&report, 500)) {
    ASSERT_NE(report.kind, TerminalJob::Report::kEnded);
    last = report.kind;
  }
  int fgs = 0;
  if (last == TerminalJob::Report::kStopped) {
    door.Foreground();
    ++fgs;
    ASSERT_TRUE(door.WaitForReport(&report, 3000));
    EXPECT_EQ(report.kind, TerminalJob::Report::kContinued);
  }
  // No stop left over from the burst comes after that.
  EXPECT_FALSE(door.WaitForReport(&report, 1000)) << "a stop replayed after " << fgs << " fg";
  door.Type("222\r");
  do {
    ASSERT_TRUE(door.WaitForReport(&report, 10000));
  } while (report.kind == TerminalJob::Report::kContinued);
  EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_TRUE(ModesAsBefore(door));
}

TEST_F(DoorSignalTest, StartedInTheBackgroundItWaitsForTheForeground) {
  TerminalJob::Options options = Door();
  options.foreground = false;
  TerminalJob door(options);
  ASSERT_TRUE(door.started());
  TerminalJob::Report report;
  ASSERT_TRUE(door.WaitForReport(&report, 3000));
  ASSERT_EQ(report.kind, TerminalJob::Report::kStopped);
  EXPECT_EQ(report.stop_signal, SIGTTOU) << "as it reached for the terminal";
  EXPECT_TRUE(ModesAsBefore(door));
  EXPECT_EQ(door.output, "");

  door.Foreground();
  EXPECT_TRUE(door.PumpUntil([&] { return ShowsHomeScreen(door.sysop); }, 5000));
  EXPECT_TRUE(Raw(door.modes()));
  const std::size_t mark = door.output.size();
  door.Signal(SIGTERM);
  do {
    ASSERT_TRUE(door.WaitForReport(&report, 3000));
  } while (report.kind == TerminalJob::Report::kContinued);
  EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
  EXPECT_EQ(report.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(ModesAsBefore(door));
  EXPECT_TRUE(CursorShownAtTheEnd(door.output, mark));
}

}  // namespace
