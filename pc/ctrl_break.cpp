// The Ctrl-Break flag.
#include "pc/ctrl_break.h"

namespace pc {

namespace {

// Holds a single break mark for the whole program: raising sets it only while checking is on, and
// taking it reports it once.
struct CtrlBreakState {
  bool checking = true;
  bool raised = false;
};
CtrlBreakState g_break;

}  // namespace

void SetBreakChecking(bool on) {
  g_break.checking = on;
  // Switching either way drops a mark already made, so turning checking back on never reveals an
  // old break.
  g_break.raised = false;
}

bool BreakChecking() {
  return g_break.checking;
}

void RaiseBreak() {
  if (g_break.checking) g_break.raised = true;
}

bool BreakPending() {
  return g_break.checking && g_break.raised;
}

bool TakeBreak() {
  const bool pending = BreakPending();
  g_break.raised = false;
  return pending;
}

void ResetCtrlBreak() {
  g_break = CtrlBreakState{};
}

}  // namespace pc
