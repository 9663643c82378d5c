// dorvane: the callers-list door. Wires the emulated PC to this machine (the
// host terminal, the caller's line, signals) and runs the door's main routine.
#include <signal.h>

#include "dorvane/door.h"
#include "pc/environment.h"
#include "pc/keyboard.h"
#include "pc/program.h"

namespace {

int Body(int argc, char** argv) {
  pc::SetCommandLine(argc, argv);
  pc::SetBreakChecking(true);
  pc::OnSignal(SIGINT, pc::SignalAction::kCallback, pc::RaiseBreak);
  return dorvane::DoorMain(pc::CommandTail());
}

}  // namespace

int main(int argc, char** argv) { return pc::RunProgram(Body, argc, argv); }
