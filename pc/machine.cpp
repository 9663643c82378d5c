// ResetPc: each piece of the PC reset through its own reset.
#include "pc/machine.h"

#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/ctrl_break.h"
#include "pc/environment.h"
#include "pc/host_terminal.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/plain_text.h"
#include "pc/program.h"
#include "pc/record_file.h"
#include "pc/text_screen.h"

namespace pc {

void ResetPc() {
  // The host terminal first: closing it draws and leaves the device table.
  ResetHostTerminal();
  ResetClock();
  ResetProgram();
  ResetTextScreen();
  ResetRecordFiles();
  ConOut().Reset();
  ConOut().SetObserver(nullptr);
  ResetLocalText();
  ResetKeyboard();
  ResetCtrlBreak();
  ResetCommandLine();
  ResetPlainText();
}

}  // namespace pc
