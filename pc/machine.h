// The emulated PC as a whole: everything in it back to the state of a PC
// just switched on, before any program has run.
#pragma once

namespace pc {

// The text screen, the console device, the local text output, the keyboard,
// the command tail, the record files (none open), the host terminal (closed),
// the clock (real, no device) and the program's restore steps and signal
// actions.
void ResetPc();

}  // namespace pc
