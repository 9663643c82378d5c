// Ctrl-Break: whether the program checks for it, and the mark that one was
// typed (Ctrl-C at the keyboard, or SIGINT). DOS acts on a mark at the next
// console read or write: the keyboard's reads and the local text output call
// CheckBreak (pc/local_text.h), which writes "^C" and ends the program.
#pragma once

namespace pc {

// With break checking on, a break marks; off, Ctrl-C is the ordinary key 3
// and SIGINT marks nothing.
void SetBreakChecking(bool on);
bool BreakChecking();
void RaiseBreak();
// A break is marked and not acted on yet.
bool BreakPending();
// Takes the mark down; true when one was pending.
bool TakeBreak();
// Checking on and no mark, as at program start.
void ResetCtrlBreak();

}  // namespace pc
