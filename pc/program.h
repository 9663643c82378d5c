// Program end from anywhere with an exit code, the restore steps that run on
// every end, the steps around a stop, and what each signal does.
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

// Steps around a stop of the process: give_back hands the terminal back
// before the process stops, take_again takes it once more and redraws when
// it goes on (also after a stop that could not be caught, SIGSTOP). A pair
// registered again keeps its first place; at most four.
void AtStop(void (*give_back)(), void (*take_again)());

// Runs body, ends with its exit code or the one given to Terminate, and runs
// the restore steps. Installs the handling of every signal by SignalTreatment.
int RunProgram(int (*body)(int, char**), int argc, char** argv);

// What the programs do with a signal, decided from the signal's own default
// action: whatever would end the process puts the terminal back first.
enum class SignalTreatment {
  kLeave,   // the system's own: ignored, a background process's stop at the terminal,
            // what cannot be caught, the C library's own signals
  kIgnore,  // nothing happens
  kEnd,     // the restore steps, then exit code 128 + signal number
  kCrash,   // the restore steps (signal-safe work only), then death by the signal
  kStop,    // the terminal given back, the process stopped, the terminal taken again
  kGoOn,    // the terminal taken again and drawn anew
};
SignalTreatment TreatmentOf(int signal_number);

// What a signal does in this program. The handlers only note the signal; the
// wait loop acts on it at once, since a noted signal wakes it.
enum class SignalAction {
  kDefault,   // as TreatmentOf says
  kIgnore,    // nothing happens
  kCallback,  // the callback given to OnSignal runs in the wait loop
};
void OnSignal(int signal_number, SignalAction action, void (*callback)() = nullptr);

// Gives the terminal back, stops the process as signal_number does by
// default (the system does not stop an orphaned process group: then the
// process goes on at once), and takes the terminal again when it goes on.
void StopProgram(int signal_number);

// Runs the restore steps not yet run (used by RunProgram and by the crash
// handlers). Each step is taken off the table before it runs, so a crash
// inside one goes on with the next.
void RunRestoreSteps();
// The ordinary end of a run with this exit code: the restore steps, with the
// code known to them (EndingCode). RunProgram ends so; a test that runs a
// program's body itself ends it so too.
void EndProgram(int code);
// No restore or stop step registered and every signal back to its default
// action, as at program start.
void ResetProgram();

// True while the restore steps run from a crash signal: a step may then do only
// what is safe in a signal handler (tcsetattr, write).
bool EndingByCrash();
// The exit code the program ends with, for the restore steps of an
// ordinary end (not a crash); -1 before the end. A signal during the end's
// waits for room may change it (pc/bounded_write.h); RunProgram returns it.
int EndingCode();

}  // namespace pc
