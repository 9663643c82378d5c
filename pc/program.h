// Program end from anywhere with an exit code, the restore steps that run on
// every end, and the signals the programs care about.
#pragma once

namespace pc {

// Thrown by Terminate and caught by RunProgram, so that the end runs on the
// program's own stack and every restore step gets its turn.
struct ProgramEnd {
  int code = 0;
};

[[noreturn]] void Terminate(int code);

// A restore step (terminal modes, sound device, line settings). They run in
// reverse order of registration on every end, signals and crashes included.
// A step registered again keeps its first place and runs once. At most
// eight: a ninth stops the program (a programming error).
void AtEnd(void (*restore)());

// Runs body, ends with its exit code or the one given to Terminate, and runs
// the restore steps. Installs the signal handling below.
int RunProgram(int (*body)(int, char**), int argc, char** argv);

// What a signal does. The handlers only note the signal; the wait loop acts
// on it at once, since a noted signal wakes it.
enum class SignalAction {
  kDefault,   // SIGTERM: end with 128 + signal number; SIGHUP likewise
  kIgnore,    // nothing happens
  kCallback,  // the callback given to OnSignal runs in the wait loop
};
void OnSignal(int signal_number, SignalAction action, void (*callback)() = nullptr);

// Runs the restore steps now (used by RunProgram and by the crash handlers).
void RunRestoreSteps();
// No restore step registered and every signal back to its default action,
// as at program start.
void ResetProgram();

// True while the restore steps run from a crash signal: a step may then do only
// what is safe in a signal handler (tcsetattr, write).
bool EndingByCrash();

}  // namespace pc
