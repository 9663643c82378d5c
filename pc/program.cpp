// Program end and signal handling. Signal handlers write the signal number
// into a pipe that the wait loop watches, so nothing but async-signal-safe
// work happens inside a handler; crash signals restore the terminal and die.
#include "pc/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "pc/clock.h"
#include "pc/fatal.h"

namespace pc {

namespace {

constexpr int kMaxRestoreSteps = 8;
constexpr int kMaxStopSteps = 4;

struct SignalSlot {
  SignalAction action = SignalAction::kDefault;
  void (*callback)() = nullptr;
  void (*installed)(int) = nullptr;  // the disposition of ours in place, if any
};

struct StopStep {
  void (*give_back)() = nullptr;
  void (*take_again)() = nullptr;
};

// The restore steps in the order they were registered (the ones not yet
// run below restore_left), the steps around a stop, what each signal does,
// and what the handlers share with the main loop: the pipe they note
// signals in, how many SIGCONTs have come (a stop that really stopped is
// followed by one), and whether a crash is being handled.
struct ProgramState {
  std::array<void (*)(), kMaxRestoreSteps> restore{};
  int restore_count = 0;
  volatile sig_atomic_t restore_left = 0;
  std::array<StopStep, kMaxStopSteps> stop{};
  int stop_count = 0;
  std::array<SignalSlot, _NSIG> signals{};
  std::array<int, 2> signal_pipe{-1, -1};
  volatile sig_atomic_t continues = 0;
  volatile sig_atomic_t crashing = 0;
  int ending_code = -1;
};
ProgramState g_state;

struct TreatmentEntry {
  int signal_number;
  SignalTreatment treatment;
};

// Every signal below the realtime ones, by its default action: those that
// end the process (with or without a core dump) end it here with the
// terminal put back; those that stop it give the terminal back first.
constexpr TreatmentEntry kTreatments[] = {
    {SIGHUP, SignalTreatment::kEnd},     // hang-up (the door: a lost carrier)
    {SIGINT, SignalTreatment::kEnd},     // interrupt (the door: Ctrl-Break)
    {SIGQUIT, SignalTreatment::kEnd},    // quit: a core is of no use to a sysop
    {SIGILL, SignalTreatment::kCrash},   // illegal instruction
    {SIGTRAP, SignalTreatment::kCrash},  // breakpoint without a debugger
    {SIGABRT, SignalTreatment::kCrash},  // abort(), a failed assertion
    {SIGBUS, SignalTreatment::kCrash},   // bad memory access
    {SIGFPE, SignalTreatment::kCrash},   // arithmetic fault
    {SIGKILL, SignalTreatment::kLeave},  // cannot be caught
    {SIGUSR1, SignalTreatment::kEnd},
    {SIGSEGV, SignalTreatment::kCrash},  // invalid memory reference
    {SIGUSR2, SignalTreatment::kEnd},
    // A write to a line or pipe that has gone then fails with EPIPE, which
    // the program handles as the other end gone; a SIGPIPE from outside
    // cannot be told apart from it.
    {SIGPIPE, SignalTreatment::kIgnore},
    {SIGALRM, SignalTreatment::kEnd},
    {SIGTERM, SignalTreatment::kEnd},
    {SIGSTKFLT, SignalTreatment::kEnd},
    {SIGCHLD, SignalTreatment::kLeave},  // ignored by default
    {SIGCONT, SignalTreatment::kGoOn},
    {SIGSTOP, SignalTreatment::kLeave},  // cannot be caught
    {SIGTSTP, SignalTreatment::kStop},
    // Sent by the terminal when a process in the background reads it or
    // changes its modes. The terminal then belongs to another process group
    // and holds none of our modes; the default stop, with the call made
    // again in the foreground, is what is wanted.
    {SIGTTIN, SignalTreatment::kLeave},
    {SIGTTOU, SignalTreatment::kLeave},
    {SIGURG, SignalTreatment::kLeave},  // ignored by default
    {SIGXCPU, SignalTreatment::kEnd},   // CPU time limit
    {SIGXFSZ, SignalTreatment::kEnd},   // file size limit; the write fails with EFBIG
    {SIGVTALRM, SignalTreatment::kEnd},
    {SIGPROF, SignalTreatment::kEnd},
    {SIGWINCH, SignalTreatment::kLeave},  // ignored by default; the host terminal takes it
    {SIGIO, SignalTreatment::kEnd},
    {SIGPWR, SignalTreatment::kEnd},
    {SIGSYS, SignalTreatment::kCrash},  // bad system call
};

void NoteSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGCONT) g_state.continues = g_state.continues + 1;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  if (g_state.signal_pipe[1] >= 0) (void)!write(g_state.signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void CrashSignal(int signal_number) {
  // Restore steps look at EndingByCrash and keep to tcsetattr and write here.
  // Every other signal waits until the steps are done (the handler's mask).
  g_state.crashing = 1;
  RunRestoreSteps();
  // Death by this signal, before any that came meanwhile is delivered.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

void RunTakeAgainSteps() {
  for (int i = 0; i < g_state.stop_count; ++i) g_state.stop[i].take_again();
}

class SignalDevice final : public Device {
 public:
  int PollFd() const override { return g_state.signal_pipe[0]; }
  short PollEvents() const override { return POLLIN; }
  void OnPoll(short) override {
    // The terminal is taken again after every other signal noted with
    // SIGCONT, whose handler runs first: "kill %1" sends a stopped job
    // SIGTERM and SIGCONT, and it must end without reaching for a terminal
    // that is not its own. Stop requests fold into one: those noted before
    // the stop was made, and those that came while the program was stopped,
    // are the same request, not one more stop each.
    bool go_on = false;
    bool stopped = false;
    unsigned char byte = 0;
    while (read(g_state.signal_pipe[0], &byte, 1) == 1) {
      // Only the handlers write here, but a number that is no signal's
      // would index past the table.
      if (byte == 0 || byte >= _NSIG) continue;
      const bool stop_request = IsStopRequest(byte);
      if (stop_request && stopped) continue;
      go_on = Dispatch(byte) || go_on;
      stopped = stopped || stop_request;
    }
    if (go_on) RunTakeAgainSteps();
  }

 private:
  static bool IsStopRequest(int signal_number) {
    return g_state.signals[signal_number].action == SignalAction::kDefault &&
           TreatmentOf(signal_number) == SignalTreatment::kStop;
  }

  // Acts on one signal; true when the terminal is to be taken again.
  static bool Dispatch(int signal_number) {
    const SignalSlot& slot = g_state.signals[signal_number];
    switch (slot.action) {
      case SignalAction::kIgnore:
        return false;
      case SignalAction::kCallback:
        if (slot.callback) slot.callback();
        return false;
      case SignalAction::kDefault:
        break;
    }
    switch (TreatmentOf(signal_number)) {
      case SignalTreatment::kEnd:
        Terminate(128 + signal_number);
      case SignalTreatment::kStop:
        StopProgram(signal_number);
        return false;
      case SignalTreatment::kGoOn:
        return true;
      case SignalTreatment::kLeave:
      case SignalTreatment::kIgnore:
      case SignalTreatment::kCrash:
        return false;
    }
    return false;
  }
};

SignalDevice g_signal_device;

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

void InstallHandler(int signal_number, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // A crash handler runs its restore steps with every other signal held back.
  if (handler == CrashSignal)
    sigfillset(&sa.sa_mask);
  else
    sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal must wake a blocking poll
  if (sigaction(signal_number, &sa, nullptr) == 0)
    g_state.signals[signal_number].installed = handler;
}

// Puts in place what TreatmentOf says for every signal.
void InstallTreatments() {
  for (int s = 1; s < _NSIG; ++s) {
    switch (TreatmentOf(s)) {
      case SignalTreatment::kEnd:
      case SignalTreatment::kStop:
      case SignalTreatment::kGoOn:
        InstallHandler(s, NoteSignal);
        break;
      case SignalTreatment::kCrash:
        InstallHandler(s, CrashSignal);
        break;
      case SignalTreatment::kIgnore:
        InstallHandler(s, SIG_IGN);
        break;
      case SignalTreatment::kLeave:
        break;
    }
  }
}

}  // namespace

SignalTreatment TreatmentOf(int signal_number) {
  // The realtime signals end a process by default; the two below SIGRTMIN
  // belong to the C library's threads.
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) return SignalTreatment::kEnd;
  for (const TreatmentEntry& entry : kTreatments)
    if (entry.signal_number == signal_number) return entry.treatment;
  return SignalTreatment::kLeave;
}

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

void RunRestoreSteps() {
  while (g_state.restore_left > 0) {
    const int step = g_state.restore_left - 1;
    g_state.restore_left = step;
    g_state.restore[step]();
  }
}

void StopProgram(int signal_number) {
  for (int i = g_state.stop_count - 1; i >= 0; --i) g_state.stop[i].give_back();
  struct sigaction system_action {};
  struct sigaction own {};
  system_action.sa_handler = SIG_DFL;
  sigemptyset(&system_action.sa_mask);
  const sig_atomic_t continues = g_state.continues;
  sigaction(signal_number, &system_action, &own);
  raise(signal_number);  // returns when the process goes on
  sigaction(signal_number, &own, nullptr);
  // Stopped and continued, the noted SIGCONT takes the terminal again; the
  // system does not stop an orphaned process group, and then no SIGCONT comes.
  if (g_state.continues == continues) RunTakeAgainSteps();
}

void ResetProgram() {
  for (int s = 1; s < _NSIG; ++s)
    if (g_state.signals[s].installed != nullptr) signal(s, SIG_DFL);
  for (int fd : g_state.signal_pipe)
    if (fd >= 0) close(fd);
  g_state = ProgramState{};
}

bool EndingByCrash() {
  return g_state.crashing != 0;
}

int EndingCode() {
  return g_state.ending_code;
}

void EndProgram(int code) {
  g_state.ending_code = code;
  RunRestoreSteps();
}

namespace {

// What a signal noted during the end does to it: true when it ends the
// waits of the end at once.
bool EndsTheEnd(int signal_number) {
  const SignalSlot& slot = g_state.signals[signal_number];
  switch (slot.action) {
    case SignalAction::kIgnore:
      return false;
    case SignalAction::kCallback:
      return true;
    case SignalAction::kDefault:
      break;
  }
  if (TreatmentOf(signal_number) != SignalTreatment::kEnd || signal_number == SIGXFSZ) return false;
  g_state.ending_code = 128 + signal_number;
  return true;
}

// The signals noted in the pipe since the last look, during the end.
bool TakeSignalsAtTheEnd() {
  bool ends = false;
  unsigned char byte = 0;
  while (g_state.signal_pipe[0] >= 0 && read(g_state.signal_pipe[0], &byte, 1) == 1)
    if (byte > 0 && byte < _NSIG && !ends) ends = EndsTheEnd(byte);
  return ends;
}

}  // namespace

RoomWait WaitForRoom(int fd, int timeout_ms) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const auto elapsed_ms = [&start] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                            (now.tv_nsec - start.tv_nsec) / 1000000);
  };
  for (;;) {
    const int left = timeout_ms - elapsed_ms();
    if (left <= 0) return RoomWait::kTimeUp;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {g_state.signal_pipe[0], POLLIN, 0}};
    const bool ending = g_state.ending_code >= 0;
    int n = 0;
    if (ending) {
      // The end holds every signal back; the ones that end a program come
      // in during this wait only, their handlers noting them in the pipe.
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      for (int s = 1; s < _NSIG; ++s) {
        const SignalSlot& slot = g_state.signals[s];
        const bool lets_in =
            slot.installed == NoteSignal && s != SIGXFSZ &&
            (slot.action == SignalAction::kCallback ||
             (slot.action == SignalAction::kDefault && TreatmentOf(s) == SignalTreatment::kEnd));
        if (lets_in) sigdelset(&mask, s);
      }
      const timespec wait{left / 1000, static_cast<long>(left % 1000) * 1000000};
      n = ppoll(fds, 2, &wait, &mask);
    } else {
      n = poll(fds, 2, left);
    }
    if (n < 0 && errno != EINTR) return RoomWait::kTimeUp;
    if (n > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
      return RoomWait::kRoom;  // the write tells what there is
    if (ending) {
      if (TakeSignalsAtTheEnd()) return RoomWait::kEnded;
    } else if (n > 0 && (fds[1].revents & POLLIN) != 0) {
      g_signal_device.OnPoll(POLLIN);  // ends the program here for a signal that ends it
    }
  }
}

void OnSignal(int signal_number, SignalAction action, void (*callback)()) {
  if (signal_number <= 0 || signal_number >= _NSIG) return;
  g_state.signals[signal_number].action = action;
  g_state.signals[signal_number].callback = callback;
  // Most signals given an action here are noted already, as every signal
  // that would end the program is.
  if (g_state.signals[signal_number].installed != NoteSignal)
    InstallHandler(signal_number, NoteSignal);
}

int RunProgram(int (*body)(int, char**), int argc, char** argv) {
  OpenClosedStandardStreams();
  if (g_state.signal_pipe[0] < 0 &&
      pipe2(g_state.signal_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe no signal would reach the main loop: a stop, an end
    // or a hang-up would all be lost.
    const int reason = errno;
    g_state.signal_pipe = {-1, -1};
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
  AddDevice(&g_signal_device);
  InstallTreatments();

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
