// What the program's end (pc/program.cpp) and its signals (pc/signals.cpp),
// the two halves of pc/program.h, give each other: the signal handling a
// run starts and a reset takes down, and the steps around a stop that a stop
// signal runs. Nothing outside those two includes it.
#pragma once

namespace pc {

// The pipe the handlers note signals in, watched by the wait loop, and every
// signal's treatment put in place. False, with errno set, when the pipe
// cannot be made.
bool StartSignals();
// Every signal back to its default action and the pipe closed.
void ResetSignals();

// The steps registered with AtStop: giving the terminal back, last
// registered first, and taking it again, first registered first.
void RunGiveBackSteps();
void RunTakeAgainSteps();

// The exit code of an end begun, changed by a signal that comes during the
// end's waits for room (TakeSignalsAtTheEnd).
void SetEndingCode(int code);

}  // namespace pc
