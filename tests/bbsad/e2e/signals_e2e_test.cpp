// The intro's binary on a terminal, run as a shell runs a job, silent on SDL's
// dummy audio driver: the signals that end it leave the terminal as it was,
// the ones Ctrl+Break would send change nothing, a stop from outside ends in
// the picture drawn again, and ESC typed on the terminal ends it even when its
// standard output goes to a file or a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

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

// The picture's top frame line carries the board's name.
bool ShowsPicture(const CallerTerminal& screen) {
  return RowText(screen, 1).find("Zequendar WHQ") != std::string::npos;
}

TerminalJob::Options Intro(int stdout_fd = -1) {
  return {BBSAD_BINARY, {}, {"SDL_AUDIODRIVER=dummy"}, stdout_fd};
}

// The exit sequence after ESC: the fade, the banner and its pause, about 10 s.
constexpr int kExitSequenceMs = 15000;

TEST(IntroSignalTest, EverySignalThatEndsTheIntroRestoresTheTerminalFirst) {
  const int signals[] = {SIGHUP,    SIGTERM,  SIGUSR1,  SIGUSR2, SIGALRM,
                         SIGVTALRM, SIGPROF,  SIGXCPU,  SIGIO,   SIGPWR,
                         SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGSEGV, SIGTRAP};
  for (int signal_number : signals) {
    SCOPED_TRACE(testing::Message() << "signal " << signal_number);
    TerminalJob intro(Intro());
    ASSERT_TRUE(intro.started());
    ASSERT_TRUE(intro.PumpUntil([&] { return ShowsPicture(intro.sysop); }, 5000));
    ASSERT_TRUE(Raw(intro.modes()));
    const std::size_t mark = intro.output.size();
    const Clock::time_point sent = Clock::now();
    intro.Signal(signal_number);
    TerminalJob::Report report;
    ASSERT_TRUE(intro.WaitForReport(&report, 3000));
    EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
    EXPECT_EQ(report.exit_code, 128 + signal_number);
    EXPECT_LE(MsSince(sent), 1000);
    EXPECT_TRUE(ModesAsBefore(intro));
    EXPECT_TRUE(CursorShownAtTheEnd(intro.output, mark));
  }
}

// The terminal goes away under the intro (a pseudo-terminal that is not its
// controlling one, whose master is closed): nobody is left to send SIGHUP,
// so the intro ends as on a hang-up by itself, with 129.
TEST(IntroSignalTest, ATerminalThatGoesAwayEndsItAsAHangUp) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  testing_support::Process intro(
      {BBSAD_BINARY}, {"SDL_AUDIODRIVER=dummy"},
      testing_support::ProcessOptions{.stdin_fd = slave, .stdout_fd = slave});
  close(slave);
  ASSERT_TRUE(intro.started());
  testing_support::Peer terminal(master);
  CallerTerminal screen;
  for (int round = 0; round < 100 && !ShowsPicture(screen); ++round) {
    terminal.ReadUntil("\x01never", 50);
    screen.Reset();
    screen.FeedUtf8(terminal.received);
  }
  ASSERT_TRUE(ShowsPicture(screen));
  terminal.Close();
  const Clock::time_point gone = Clock::now();
  EXPECT_EQ(intro.WaitForExit(3000), 128 + SIGHUP);
  EXPECT_LE(MsSince(gone), 1000);
}

TEST(IntroSignalTest, BreakSignalsDoNothingAndAStopFromOutsideEndsInTheScreenDrawnAgain) {
  TerminalJob intro(Intro());
  ASSERT_TRUE(intro.started());
  ASSERT_TRUE(intro.PumpUntil([&] { return ShowsPicture(intro.sysop); }, 5000));

  // Ctrl+Break is off: the intro neither stops nor ends, and goes on drawing.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) intro.Signal(signal_number);
  const std::size_t after_signals = intro.output.size();
  EXPECT_TRUE(intro.PumpUntil([&] { return intro.output.size() > after_signals; }, 3000));
  EXPECT_FALSE(intro.ReportWaiting()) << "stopped or ended";

  // SIGSTOP cannot be caught; when the intro goes on it draws everything again.
  intro.Signal(SIGSTOP);
  TerminalJob::Report report;
  ASSERT_TRUE(intro.WaitForReport(&report, 3000));
  ASSERT_EQ(report.kind, TerminalJob::Report::kStopped);
  const std::size_t stopped = intro.output.size();
  intro.Foreground();
  ASSERT_TRUE(intro.WaitForReport(&report, 3000));
  EXPECT_EQ(report.kind, TerminalJob::Report::kContinued);
  CallerTerminal redrawn;
  EXPECT_TRUE(intro.PumpUntil(
      [&] {
        redrawn.Reset();
        redrawn.FeedUtf8(std::string_view(intro.output).substr(stopped));
        if (!ShowsPicture(redrawn)) return false;
        for (int row = 1; row <= 22; ++row)
          if (RowText(redrawn, row) != RowText(intro.sysop, row)) return false;
        return true;
      },
      3000))
      << "row 1 after the stop: " << RowText(redrawn, 1);

  const std::size_t before_escape = intro.output.size();
  intro.Type("\x1b");
  ASSERT_TRUE(intro.WaitForReport(&report, kExitSequenceMs));
  EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_TRUE(ModesAsBefore(intro));
  EXPECT_TRUE(CursorShownAtTheEnd(intro.output, before_escape));
}

TEST(IntroSignalTest, EscapeOnTheTerminalEndsItWhenStandardOutputIsNoTerminal) {
  struct Case {
    const char* name;
    int fds[2];  // [0] read by the test, [1] the intro's standard output
  };
  Case cases[] = {{"a file", {-1, -1}}, {"a pipe", {-1, -1}}};
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  cases[0].fds[0] = cases[0].fds[1] = fileno(file);
  ASSERT_EQ(pipe2(cases[1].fds, O_CLOEXEC | O_NONBLOCK), 0);

  // Both at once: the exit sequence takes its ten seconds in each.
  TerminalJob to_file(Intro(cases[0].fds[1]));
  TerminalJob to_pipe(Intro(cases[1].fds[1]));
  close(cases[1].fds[1]);
  TerminalJob* jobs[] = {&to_file, &to_pipe};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    TerminalJob& intro = *jobs[i];
    ASSERT_TRUE(intro.started());
    ASSERT_TRUE(intro.PumpUntil([&] { return Raw(intro.modes()); }, 5000))
        << "the terminal's keys are read one by one";
    intro.Type("\x1b");
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    TerminalJob& intro = *jobs[i];
    TerminalJob::Report report;
    ASSERT_TRUE(intro.WaitForReport(&report, kExitSequenceMs));
    EXPECT_EQ(report.kind, TerminalJob::Report::kEnded);
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_TRUE(ModesAsBefore(intro));
    EXPECT_EQ(intro.output, "") << "nothing is drawn on the terminal";
    char byte = 0;
    const ssize_t got =
        i == 0 ? pread(cases[i].fds[0], &byte, 1, 0) : read(cases[i].fds[0], &byte, 1);
    EXPECT_LE(got, 0) << "nothing is written to standard output";
  }
  std::fclose(file);
  close(cases[1].fds[0]);
}

}  // namespace
