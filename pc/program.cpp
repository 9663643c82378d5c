// Program end: the run of a program's body, its end from anywhere with an
// exit code, the restore steps that run on every end and the steps around a
// stop. What each signal does is pc/signals.cpp's.
#include "pc/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pc/fatal.h"
#include "pc/program_internal.h"

namespace pc {

namespace {

constexpr int kMaxRestoreSteps = 8;
constexpr int kMaxStopSteps = 4;

struct StopStep {
  void (*give_back)() = nullptr;
  void (*take_again)() = nullptr;
};

// The restore steps in the order they were registered (the ones not yet
// run below restore_left, which a crash handler reads too), the steps
// around a stop, and the exit code once the end has begun.
struct ProgramState {
  std::array<void (*)(), kMaxRestoreSteps> restore{};
  int restore_count = 0;
  volatile sig_atomic_t restore_left = 0;
  std::array<StopStep, kMaxStopSteps> stop{};
  int stop_count = 0;
  int ending_code = -1;
};
ProgramState g_state;

// Descriptors 0, 1 and 2 that were closed at start are opened on /dev/null
// before anything else is opened, so that no file, line or pipe of the
// program becomes a standard stream by chance and gets its lines.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void Terminate(int code) {
  throw ProgramEnd{code};
}

void AtEnd(void (*restore)()) {
  for (int i = 0; i < g_state.restore_count; ++i)
    if (g_state.restore[i] == restore) return;
  if (g_state.restore_count == kMaxRestoreSteps)
    TableFull("the table of restore steps", kMaxRestoreSteps);
  // A step registered once the end has begun would come too late to run.
  const bool end_begun = g_state.restore_left != g_state.restore_count;
  g_state.restore[g_state.restore_count++] = restore;
  if (!end_begun) g_state.restore_left = g_state.restore_count;
}

void AtStop(void (*give_back)(), void (*take_again)()) {
  for (int i = 0; i < g_state.stop_count; ++i)
    if (g_state.stop[i].give_back == give_back && g_state.stop[i].take_again == take_again) return;
  if (g_state.stop_count == kMaxStopSteps) TableFull("the table of stop steps", kMaxStopSteps);
  g_state.stop[g_state.stop_count++] = StopStep{give_back, take_again};
}

void RunGiveBackSteps() {
  for (int i = g_state.stop_count - 1; i >= 0; --i) g_state.stop[i].give_back();
}

void RunTakeAgainSteps() {
  for (int i = 0; i < g_state.stop_count; ++i) g_state.stop[i].take_again();
}

void RunRestoreSteps() {
  while (g_state.restore_left > 0) {
    const int step = g_state.restore_left - 1;
    g_state.restore_left = step;
    g_state.restore[step]();
  }
}

void ResetProgram() {
  ResetSignals();
  g_state = ProgramState{};
}

int EndingCode() {
  return g_state.ending_code;
}

void SetEndingCode(int code) {
  g_state.ending_code = code;
}

void EndProgram(int code) {
  g_state.ending_code = code;
  RunRestoreSteps();
}

int RunProgram(int (*body)(int, char**), int argc, char** argv) {
  OpenClosedStandardStreams();
  if (!StartSignals()) {
    // Without the pipe no signal would reach the main loop: a stop, an end
    // or a hang-up would all be lost.
    const int reason = errno;
    // Written as it stands, once, without waiting: nothing of the program
    // (no line, no journal, no system log) is set up yet.
    char line[192];
    const int n = std::snprintf(line, sizeof line, "%s: signals cannot be handled: %s\n",
                                program_invocation_short_name, std::strerror(reason));
    if (n > 0) {
      const int flags = fcntl(STDERR_FILENO, F_GETFL);
      (void)!send(STDERR_FILENO, line, static_cast<std::size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (errno == ENOTSOCK && flags >= 0)
        (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    }
    return 1;
  }

  int code = 0;
  try {
    code = body(argc, argv);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // No second signal cuts into the end: whatever comes now waits, and the
  // process is gone before it would be delivered.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  EndProgram(code);
  std::fflush(stdout);
  return g_state.ending_code;
}

}  // namespace pc
