// Program end and signals: what each signal gets, checked against what the
// system does with it by default, and what each treatment does in a program
// of its own (a child process); restore steps that a second signal cannot
// cut short.
#include "pc/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc {
namespace {

// What a child process did: its end, and the steps it noted on the way.
struct ChildRun {
  int exit_code = -1;   // 128 + n when signal n ended it
  int stop_signal = 0;  // the signal it stopped by; 0 when it did not stop
  std::string noted_when_stopped;
  std::string noted;  // everything, in order
};

int g_notes = -1;  // the child's end of the pipe its steps note in

void Note(char step) {
  (void)!write(g_notes, &step, 1);
}

std::string ReadWaiting(int fd) {
  std::string bytes;
  char byte = 0;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && read(fd, &byte, 1) == 1) bytes += byte;
  return bytes;
}

// Runs child() in a process of its own, in a process group of its own (so
// that a stop signal stops it), and continues it once when it stops.
ChildRun RunChild(void (*child)()) {
  int notes[2];
  EXPECT_EQ(pipe2(notes, O_CLOEXEC), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(notes[0]);
    g_notes = notes[1];
    setpgid(0, 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    child();
    _exit(0);
  }
  close(notes[1]);
  ChildRun run;
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    run.stop_signal = WSTOPSIG(status);
    run.noted_when_stopped = ReadWaiting(notes[0]);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.noted = run.noted_when_stopped + ReadWaiting(notes[0]);
  close(notes[0]);
  return run;
}

// What the system does with a signal left to its default action.
enum class SystemDefault { kUncatchable, kEnds, kStops, kNothing };

int g_probed = 0;

SystemDefault SystemDefaultOf(int signal_number) {
  struct sigaction system_action {};
  system_action.sa_handler = SIG_DFL;
  struct sigaction old {};
  if (sigaction(signal_number, &system_action, &old) != 0) return SystemDefault::kUncatchable;
  sigaction(signal_number, &old, nullptr);
  g_probed = signal_number;
  const ChildRun run = RunChild([] {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, g_probed);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(g_probed);
    Note('-');
  });
  if (run.stop_signal == signal_number) return SystemDefault::kStops;
  return run.noted.empty() ? SystemDefault::kEnds : SystemDefault::kNothing;
}

TEST(SignalTreatmentTest, EverySignalThatWouldEndTheProcessEndsItWithTheTerminalPutBack) {
  // A fault of the program's own ends it from the handler; any other ending
  // signal ends it from the wait loop.
  const std::vector<int> faults = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
  for (int s = 1; s <= SIGRTMAX; ++s) {
    SCOPED_TRACE(testing::Message() << "signal " << s);
    const bool fault = std::find(faults.begin(), faults.end(), s) != faults.end();
    switch (SystemDefaultOf(s)) {
      case SystemDefault::kUncatchable:  // SIGKILL, SIGSTOP and the C library's own
        EXPECT_EQ(TreatmentOf(s), SignalTreatment::kLeave);
        break;
      case SystemDefault::kEnds:
        // A write to a gone line fails with EPIPE instead.
        if (s == SIGPIPE)
          EXPECT_EQ(TreatmentOf(s), SignalTreatment::kIgnore);
        else
          EXPECT_EQ(TreatmentOf(s), fault ? SignalTreatment::kCrash : SignalTreatment::kEnd);
        break;
      case SystemDefault::kStops:
        // Stopped by the terminal for using it from the background: the default.
        EXPECT_EQ(TreatmentOf(s), s == SIGTSTP ? SignalTreatment::kStop : SignalTreatment::kLeave);
        break;
      case SystemDefault::kNothing:
        EXPECT_EQ(TreatmentOf(s), s == SIGCONT ? SignalTreatment::kGoOn : SignalTreatment::kLeave);
        break;
    }
  }
  EXPECT_EQ(TreatmentOf(0), SignalTreatment::kLeave);
  EXPECT_EQ(TreatmentOf(SIGRTMAX + 1), SignalTreatment::kLeave);
}

void NoteEnd() {
  Note(EndingByCrash() ? 'C' : 'E');
}
void NoteGiveBack() {
  Note('G');
}
void NoteTakeAgain() {
  Note('T');
}

int g_signal = 0;

// A program that sends itself a signal and serves its devices once.
int SignalItself(int, char**) {
  AtEnd(NoteEnd);
  AtStop(NoteGiveBack, NoteTakeAgain);
  kill(getpid(), g_signal);
  ServiceDevices();
  Note('R');  // went on
  return 0;
}

TEST(SignalTreatmentTest, EachTreatmentInARunningProgram) {
  // E: restore steps run; C: run as a crash; G/T: terminal given back and
  // taken again; R: the program went on.
  struct Expected {
    SignalTreatment treatment;
    int exit_code;  // 128 + the signal: -1
    bool stops;
    const char* noted_when_stopped;
    const char* noted;
  };
  const Expected expected[] = {
      {SignalTreatment::kEnd, -1, false, "", "E"},
      {SignalTreatment::kCrash, -1, false, "", "C"},
      {SignalTreatment::kIgnore, 0, false, "", "RE"},
      {SignalTreatment::kStop, 0, true, "G", "GTRE"},
      {SignalTreatment::kGoOn, 0, false, "", "TRE"},
  };
  for (int s = 1; s <= SIGRTMAX; ++s) {
    for (const Expected& e : expected) {
      if (TreatmentOf(s) != e.treatment) continue;
      SCOPED_TRACE(testing::Message() << "signal " << s);
      g_signal = s;
      const ChildRun run = RunChild([] {
        ResetPc();
        _exit(RunProgram(SignalItself, 0, nullptr));
      });
      EXPECT_EQ(run.exit_code, e.exit_code < 0 ? 128 + s : e.exit_code);
      EXPECT_EQ(run.stop_signal, e.stops ? s : 0);
      EXPECT_EQ(run.noted_when_stopped, e.noted_when_stopped);
      EXPECT_EQ(run.noted, e.noted);
    }
  }
}

int g_second_signal = 0;
bool g_crash = false;

// The first restore step to run sends a second signal and a SIGTERM.
void SendSignalsThenNote() {
  kill(getpid(), g_second_signal);
  kill(getpid(), SIGTERM);
  Note('F');
}
void NoteLast() {
  Note('L');
}
int EndWithCode7(int, char**) {
  AtEnd(NoteLast);
  AtEnd(SendSignalsThenNote);
  if (g_crash) kill(getpid(), SIGSEGV);
  return 7;
}

TEST(RestoreStepsTest, ASecondSignalWhileTheStepsRunCutsNoneShort) {
  struct Case {
    const char* name;
    bool crash;
    int second_signal;
    int exit_code;
  };
  const Case cases[] = {
      {"a crash signal during a normal end", false, SIGSEGV, 7},
      {"another crash signal during a crash", true, SIGABRT, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_crash = c.crash;
    g_second_signal = c.second_signal;
    const ChildRun run = RunChild([] {
      ResetPc();
      _exit(RunProgram(EndWithCode7, 0, nullptr));
    });
    EXPECT_EQ(run.exit_code, c.exit_code) << "ended by the first end";
    EXPECT_EQ(run.noted, "FL") << "every step ran";
  }
}

}  // namespace
}  // namespace pc
