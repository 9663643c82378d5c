// The program's signals: what each does (the table of treatments), the
// handlers, which only note a signal in a pipe that the wait loop watches,
// so that nothing but async-signal-safe work happens inside one, the wait
// loop's device that acts on them, and what they do during the end; crash
// signals restore the terminal and die. The second half of pc/program.h;
// a wait outside the wait loop reads the pipe through pc/noted_signals.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "pc/clock.h"
#include "pc/noted_signals.h"
#include "pc/program.h"
#include "pc/program_internal.h"

namespace pc {

namespace {

struct SignalSlot {
  SignalAction action = SignalAction::kDefault;
  void (*callback)() = nullptr;
  void (*installed)(int) = nullptr;  // the disposition of ours in place, if any
};

// What each signal does, and what the handlers share with the main loop:
// the pipe they note signals in, how many SIGCONTs have come (a stop that
// really stopped is followed by one), and whether a crash is being handled.
struct SignalState {
  std::array<SignalSlot, _NSIG> signals{};
  std::array<int, 2> signal_pipe{-1, -1};
  volatile sig_atomic_t continues = 0;
  volatile sig_atomic_t crashing = 0;
};
SignalState g_signals;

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
  if (signal_number == SIGCONT) g_signals.continues = g_signals.continues + 1;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  if (g_signals.signal_pipe[1] >= 0) (void)!write(g_signals.signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void CrashSignal(int signal_number) {
  // Restore steps look at EndingByCrash and keep to tcsetattr and write here.
  // Every other signal waits until the steps are done (the handler's mask).
  g_signals.crashing = 1;
  RunRestoreSteps();
  // Death by this signal, before any that came meanwhile is delivered.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

class SignalDevice final : public Device {
 public:
  int PollFd() const override { return g_signals.signal_pipe[0]; }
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
    while (read(g_signals.signal_pipe[0], &byte, 1) == 1) {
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
    return g_signals.signals[signal_number].action == SignalAction::kDefault &&
           TreatmentOf(signal_number) == SignalTreatment::kStop;
  }

  // Acts on one signal; true when the terminal is to be taken again.
  static bool Dispatch(int signal_number) {
    const SignalSlot& slot = g_signals.signals[signal_number];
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
    g_signals.signals[signal_number].installed = handler;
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

void OnSignal(int signal_number, SignalAction action, void (*callback)()) {
  if (signal_number <= 0 || signal_number >= _NSIG) return;
  g_signals.signals[signal_number].action = action;
  g_signals.signals[signal_number].callback = callback;
  // Most signals given an action here are noted already, as every signal
  // that would end the program is.
  if (g_signals.signals[signal_number].installed != NoteSignal)
    InstallHandler(signal_number, NoteSignal);
}

namespace {

// What a signal noted during the end does to it: true when it ends the
// waits of the end at once.
bool EndsTheEnd(int signal_number) {
  const SignalSlot& slot = g_signals.signals[signal_number];
  switch (slot.action) {
    case SignalAction::kIgnore:
      return false;
    case SignalAction::kCallback:
      return true;
    case SignalAction::kDefault:
      break;
  }
  if (TreatmentOf(signal_number) != SignalTreatment::kEnd || signal_number == SIGXFSZ) return false;
  SetEndingCode(128 + signal_number);
  return true;
}

}  // namespace

int NotedSignalsFd() {
  return g_signals.signal_pipe[0];
}

sigset_t MaskLettingEndingSignalsIn() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int s = 1; s < _NSIG; ++s) {
    const SignalSlot& slot = g_signals.signals[s];
    const bool lets_in =
        slot.installed == NoteSignal && s != SIGXFSZ &&
        (slot.action == SignalAction::kCallback ||
         (slot.action == SignalAction::kDefault && TreatmentOf(s) == SignalTreatment::kEnd));
    if (lets_in) sigdelset(&mask, s);
  }
  return mask;
}

void ActOnNotedSignals() {
  g_signal_device.OnPoll(POLLIN);
}

bool TakeSignalsAtTheEnd() {
  bool ends = false;
  unsigned char byte = 0;
  while (g_signals.signal_pipe[0] >= 0 && read(g_signals.signal_pipe[0], &byte, 1) == 1)
    if (byte > 0 && byte < _NSIG && !ends) ends = EndsTheEnd(byte);
  return ends;
}

void StopProgram(int signal_number) {
  RunGiveBackSteps();
  struct sigaction system_action {};
  struct sigaction own {};
  system_action.sa_handler = SIG_DFL;
  sigemptyset(&system_action.sa_mask);
  const sig_atomic_t continues = g_signals.continues;
  sigaction(signal_number, &system_action, &own);
  raise(signal_number);  // returns when the process goes on
  sigaction(signal_number, &own, nullptr);
  // Stopped and continued, the noted SIGCONT takes the terminal again; the
  // system does not stop an orphaned process group, and then no SIGCONT comes.
  if (g_signals.continues == continues) RunTakeAgainSteps();
}

bool EndingByCrash() {
  return g_signals.crashing != 0;
}

bool StartSignals() {
  if (g_signals.signal_pipe[0] < 0 &&
      pipe2(g_signals.signal_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    const int reason = errno;
    g_signals.signal_pipe = {-1, -1};
    errno = reason;
    return false;
  }
  AddDevice(&g_signal_device);
  InstallTreatments();
  return true;
}

void ResetSignals() {
  for (int s = 1; s < _NSIG; ++s)
    if (g_signals.signals[s].installed != nullptr) signal(s, SIG_DFL);
  for (int fd : g_signals.signal_pipe)
    if (fd >= 0) close(fd);
  g_signals = SignalState{};
}

}  // namespace pc
