// What a wait outside the wait loop needs of the signals (the bounded
// write's wait for room, pc/bounded_write.cpp): the pipe the handlers note
// signals in, the mask that lets the signals that end a program in while
// the end holds every other back, and the noted signals acted on. Nothing
// but pc/signals.cpp, which keeps the signals' state, and
// pc/bounded_write.cpp includes it.
#pragma once

#include <signal.h>

namespace pc {

// The read end of the pipe the handlers note signals in; -1 before the
// signals are started.
int NotedSignalsFd();
// The signal mask in place now less the signals that end a program, whose
// handlers note them in the pipe: by default (SIGXFSZ aside, which a write
// past the file size limit raises itself) or as a callback (SIGHUP, SIGINT).
sigset_t MaskLettingEndingSignalsIn();
// While the program runs: the signals noted since the last look, acted on
// as the wait loop acts on them, so that one that ends the program ends it
// from here.
void ActOnNotedSignals();
// During the end: the signals noted since the last look; true when one of
// them ends the end's waits (a signal of its own also sets the exit code,
// 128 + n; a callback's leaves it).
bool TakeSignalsAtTheEnd();

}  // namespace pc
