// Program end and signal handling. Signal handlers write the signal number
// into a pipe that the wait loop watches, so nothing but async-signal-safe
// work happens inside a handler; crash signals restore the terminal and die.
#include "pc/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "pc/clock.h"
#include "pc/fatal.h"

namespace pc {

namespace {

constexpr int kMaxRestoreSteps = 8;

struct SignalSlot {
  SignalAction action = SignalAction::kDefault;
  void (*callback)() = nullptr;
};

// The restore steps in the order they were registered, whether they have
// run, and what each signal does.
struct ProgramState {
  std::array<void (*)(), kMaxRestoreSteps> restore{};
  int restore_count = 0;
  bool restored = false;
  std::array<SignalSlot, 65> signals{};
};
ProgramState g_state;

// The pipe the handlers note signals in, made once by RunProgram for the
// life of the process.
int g_signal_pipe[2] = {-1, -1};

void NoteSignal(int signal_number) {
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  if (g_signal_pipe[1] >= 0) (void)!write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

volatile sig_atomic_t g_crashing = 0;

void CrashSignal(int signal_number) {
  // Restore steps look at EndingByCrash and keep to tcsetattr and write here.
  g_crashing = 1;
  RunRestoreSteps();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

class SignalDevice final : public Device {
 public:
  int PollFd() const override { return g_signal_pipe[0]; }
  short PollEvents() const override { return POLLIN; }
  void OnPoll(short) override {
    unsigned char byte = 0;
    while (read(g_signal_pipe[0], &byte, 1) == 1) Dispatch(byte);
  }

 private:
  static void Dispatch(int signal_number) {
    const SignalSlot& slot = g_state.signals[signal_number];
    switch (slot.action) {
      case SignalAction::kIgnore:
        return;
      case SignalAction::kCallback:
        if (slot.callback) slot.callback();
        return;
      case SignalAction::kDefault:
        Terminate(128 + signal_number);
    }
  }
};

SignalDevice g_signal_device;

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal must wake a blocking poll
  sigaction(signal_number, &sa, nullptr);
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
  g_state.restore[g_state.restore_count++] = restore;
}

void RunRestoreSteps() {
  if (g_state.restored) return;
  g_state.restored = true;
  for (int i = g_state.restore_count - 1; i >= 0; --i) g_state.restore[i]();
}

void ResetProgram() {
  g_state = ProgramState{};
}

bool EndingByCrash() {
  return g_crashing != 0;
}

void OnSignal(int signal_number, SignalAction action, void (*callback)()) {
  if (signal_number <= 0 || signal_number >= static_cast<int>(g_state.signals.size())) return;
  g_state.signals[signal_number] = SignalSlot{action, callback};
  InstallHandler(signal_number, NoteSignal);
}

int RunProgram(int (*body)(int, char**), int argc, char** argv) {
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) AddDevice(&g_signal_device);
  signal(SIGPIPE, SIG_IGN);  // a write to a line that has gone is an error, not a death
  for (int s : {SIGTERM, SIGHUP})
    if (g_state.signals[s].action == SignalAction::kDefault) InstallHandler(s, NoteSignal);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) InstallHandler(s, CrashSignal);

  int code = 0;
  try {
    code = body(argc, argv);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  RunRestoreSteps();
  std::fflush(stdout);
  return code;
}

}  // namespace pc
