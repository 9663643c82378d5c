// dorvane: the callers-list door. Wires the emulated PC to this machine (the
// host terminal, the caller's line, signals) and runs the door's main routine.
#include <signal.h>

#include <cstdio>

#include "dorvane/door.h"
#include "dorvane/run.h"
#include "dorvane/session_log.h"
#include "dorvane/settings.h"
#include "dorvane/term/line.h"
#include "pc/environment.h"
#include "pc/host_terminal.h"
#include "pc/keyboard.h"
#include "pc/plain_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace {

// The columns or rows from first to last, as a sentence names them: "row
// 25", "columns 71 to 80".
struct RangeName {
  char text[40] = {};
  RangeName(const char* what, int first, int last) {
    if (first == last)
      std::snprintf(text, sizeof text, "%s %d", what, last);
    else
      std::snprintf(text, sizeof text, "%ss %d to %d", what, first, last);
  }
};

// The door's screen is 80x25; a smaller terminal shows what fits. The
// sysop is told once, before the first screen draws over the line.
void WarnOfASmallTerminal() {
  int rows = 0;
  int columns = 0;
  if (!pc::HostTerminalDraws() || !pc::HostTerminalSize(&rows, &columns)) return;
  if (rows >= pc::kRows && columns >= pc::kColumns) return;
  const RangeName lost_columns("column", columns + 1, pc::kColumns);
  const RangeName lost_rows("row", rows + 1, pc::kRows);
  char lost[96] = {};
  if (columns < pc::kColumns && rows < pc::kRows)
    std::snprintf(lost, sizeof lost, "%s and %s", lost_columns.text, lost_rows.text);
  else if (columns < pc::kColumns)
    std::snprintf(lost, sizeof lost, "%s", lost_columns.text);
  else
    std::snprintf(lost, sizeof lost, "%s", lost_rows.text);
  char line[256] = {};
  std::snprintf(line, sizeof line,
                "dorvane: the terminal is %dx%d, the door's screen 80x25: %s%s will not show",
                columns, rows, lost,
                rows < pc::kRows ? " (the status lines are rows 24 and 25)" : "");
  pc::WritePlainLine(pc::StandardStream::kError, {}, line);
}

// The sysop's terminal went away: the door ends as on a lost carrier, and
// the session's line says why.
void EndOnALostTerminal() {
  dorvane::Door.Session.end = dorvane::SessionEnd::kTerminalLost;
  pc::Terminate(0);
}

int Body(int argc, char** argv) {
  pc::SetCommandLine(argc, argv);
  // The caller's line: a DORVANE_LINE that names no line, or a caller's
  // setting that is none, ends the program here, before anything is drawn.
  // With "stdio" the terminal is the caller's.
  if (!dorvane::SetUpLine(pc::GetEnv("DORVANE_LINE"))) return 1;
  if (!dorvane::SetUpCallerCharset(pc::GetEnv("DORVANE_CALLER_CHARSET"))) return 1;
  if (!dorvane::SetUpCallerKeys(pc::GetEnv("DORVANE_CALLER_KEYS"))) return 1;
  if (!dorvane::SetUpIdleLimit(pc::GetEnv("DORVANE_IDLE_S"))) return 1;
  if (!dorvane::SetUpLanguage(pc::GetEnv("DORVANE_LANGUAGE"))) return 1;
  if (!dorvane::SetUpVia(pc::GetEnv("DORVANE_VIA"))) return 1;
  dorvane::SetUpSessionLog(pc::GetEnv("DORVANE_LOG"));
  dorvane::SetInt14Handler(dorvane::LineHandler());
  pc::OnSignal(SIGHUP, pc::SignalAction::kCallback, dorvane::LineHangUp);
  // The sysop's screen. A terminal that goes away ends the door as a lost
  // carrier does; with standard output no terminal only the sysop's keys are
  // read, and without a terminal nothing is drawn.
  pc::SetTerminalLostHandler(EndOnALostTerminal);
  if (!dorvane::LineUsesStdio()) pc::OpenHostTerminal();
  dorvane::Door.Shown = dorvane::LineUsesStdio()  ? dorvane::LocalScreen::kCallerOnStdio
                        : pc::HostTerminalDraws() ? dorvane::LocalScreen::kOnTerminal
                                                  : dorvane::LocalScreen::kNotShown;
  dorvane::Door.LocalKeyboard = pc::HostTerminalOpen();
  WarnOfASmallTerminal();
  pc::SetBreakChecking(true);
  pc::OnSignal(SIGINT, pc::SignalAction::kCallback, pc::RaiseBreak);
  return dorvane::DoorMain(pc::CommandTail());
}

}  // namespace

int main(int argc, char** argv) {
  return pc::RunProgram(Body, argc, argv);
}
