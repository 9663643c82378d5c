// A program run as a job-control shell runs it: on a pseudo-terminal of 80x25,
// under a small shell in a session of its own that hands the program's process
// group the terminal, takes the terminal back when the program stops, reports
// every stop, continue and end, and does fg and bg on the test's word.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/caller_terminal.h"

namespace testing_support {

class TerminalJob {
 public:
  struct Options {
    std::string binary;
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=value, besides PATH and TERM=xterm
    int stdout_fd = -1;            // -1: the terminal
    bool foreground = true;        // false: started with &
  };

  // What the shell saw happen to the program.
  struct Report {
    enum Kind { kNone, kStopped, kContinued, kEnded };
    Kind kind = kNone;
    int stop_signal = 0;  // kStopped
    int exit_code = -1;   // kEnded: the exit code, or 128 + n when signal n ended it
  };

  explicit TerminalJob(const Options& options) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &modes_before_);
    int reports[2], commands[2];
    if (pipe2(reports, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0) return;

    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<std::string> args = {options.binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    for (std::string& a : args) argv.push_back(a.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    shell_ = fork();
    if (shell_ == 0) {
      close(reports[0]);
      close(commands[1]);
      RunShell(argv.data(), envp.data(), options, reports[1], commands[0]);
    }
    close(reports[1]);
    close(commands[0]);
    reports_ = reports[0];
    commands_ = commands[1];
    if (shell_ < 0 || read(reports_, &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
    sysop.Reset();
  }

  ~TerminalJob() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      kill(pid_, SIGCONT);
      Report report;
      while (!ended_ && WaitForReport(&report, 5000)) {
      }
    }
    if (commands_ >= 0) close(commands_);
    if (shell_ > 0) waitpid(shell_, nullptr, 0);
    for (int fd : {reports_, master_, slave_})
      if (fd >= 0) close(fd);
  }
  TerminalJob(const TerminalJob&) = delete;
  TerminalJob& operator=(const TerminalJob&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The terminal's modes before the program ran, and now.
  const termios& modes_before() const { return modes_before_; }
  termios modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  void Signal(int signal_number) { kill(pid_, signal_number); }
  void Type(std::string_view keys) { (void)!write(master_, keys.data(), keys.size()); }
  // fg: the terminal to the program's process group, then SIGCONT.
  void Foreground() { (void)!write(commands_, "f", 1); }
  // bg: SIGCONT alone; the shell keeps the terminal.
  void Background() { (void)!write(commands_, "b", 1); }

  // Reads the terminal until ready() holds or the time is up.
  bool PumpUntil(const std::function<bool()>& ready, int timeout_ms) {
    const auto deadline = Now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
      if (left.count() <= 0) return false;
      // In short slices, so that ready() may also look at what is not output.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 10))) > 0) ReadTerminal();
    }
    return true;
  }

  // Waits for the shell's next report, reading the terminal meanwhile.
  bool WaitForReport(Report* report, int timeout_ms) {
    const auto deadline = Now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      if (fds[0].revents & POLLIN) ReadTerminal();
      if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
      int status = 0;
      if (read(reports_, &status, sizeof status) != sizeof status) return false;
      // What the program wrote before the change has arrived by now.
      while (poll(fds, 1, 0) > 0 && (fds[0].revents & POLLIN) && ReadTerminal()) {
      }
      *report = Report{};
      if (WIFSTOPPED(status)) {
        report->kind = Report::kStopped;
        report->stop_signal = WSTOPSIG(status);
      } else if (WIFCONTINUED(status)) {
        report->kind = Report::kContinued;
      } else {
        report->kind = Report::kEnded;
        report->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ended_ = true;
      }
      return true;
    }
  }

  // Whether the shell has a report that has not been read.
  bool ReportWaiting() const {
    pollfd p{reports_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  std::string output;    // every byte the terminal got
  CallerTerminal sysop;  // what it shows

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

  bool ReadTerminal() {
    char bytes[4096];
    const ssize_t got = read(master_, bytes, sizeof bytes);
    if (got <= 0) return false;
    output.append(bytes, static_cast<std::size_t>(got));
    sysop.FeedUtf8(std::string_view(bytes, static_cast<std::size_t>(got)));
    return true;
  }

  // The shell: its own session with the terminal as controlling terminal,
  // the program in a process group of its own in the foreground. Only
  // async-signal-safe calls from here on.
  [[noreturn]] void RunShell(char** argv, char** envp, const Options& options, int reports,
                             int commands) {
    for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(s, SIG_IGN);
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      if (options.foreground) tcsetpgrp(slave_, getpid());
      for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(s, SIG_DFL);
      dup2(slave_, 0);
      dup2(options.stdout_fd >= 0 ? options.stdout_fd : slave_, 1);
      dup2(slave_, 2);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      execve(argv[0], argv, envp);
      _exit(127);
    }
    setpgid(program, program);
    (void)!write(reports, &program, sizeof program);
    for (;;) {
      pollfd p{commands, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        char command = 0;
        if (read(commands, &command, 1) != 1) command = 'k';
        if (command == 'f') tcsetpgrp(slave_, program);
        if (command == 'k') kill(program, SIGKILL);
        kill(program, SIGCONT);
      }
      int status = 0;
      if (waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED) != program) continue;
      (void)!write(reports, &status, sizeof status);
      if (WIFSTOPPED(status)) tcsetpgrp(slave_, getpgrp());
      if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  int commands_ = -1;
  pid_t shell_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios modes_before_{};
};

// A row of a screen as text, anything beyond ASCII shown as '?'.
inline std::string RowText(const CallerTerminal& screen, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    const char32_t glyph = screen.Cell(column, row).glyph;
    text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

// A terminal in the raw mode a program takes it in: no line editing, no echo.
inline bool Raw(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO)) == 0;
}

// The terminal's modes are those it had before: line editing and echo on.
inline ::testing::AssertionResult ModesAsBefore(const TerminalJob& job) {
  const termios now = job.modes();
  const termios& before = job.modes_before();
  if (now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
      now.c_cflag == before.c_cflag && now.c_lflag == before.c_lflag &&
      std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0 && (now.c_lflag & ICANON) &&
      (now.c_lflag & ECHO))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "modes differ: lflag " << std::hex << now.c_lflag << " (was " << before.c_lflag
         << "), iflag " << now.c_iflag << " (was " << before.c_iflag << ")";
}

// The cursor is shown in the bytes from `from` on: xterm's cnorm comes after
// the last civis.
inline ::testing::AssertionResult CursorShownAtTheEnd(const std::string& output, std::size_t from) {
  constexpr std::string_view kShow = "\x1b[?25h";
  constexpr std::string_view kHide = "\x1b[?25l";
  const std::string_view tail = std::string_view(output).substr(std::min(from, output.size()));
  const std::size_t shown = tail.rfind(kShow);
  const std::size_t hidden = tail.rfind(kHide);
  if (shown != std::string_view::npos && (hidden == std::string_view::npos || hidden < shown))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no cursor-show sequence at the end of the "
                                       << tail.size() << " bytes after the signal";
}

}  // namespace testing_support
