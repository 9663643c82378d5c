// The caller's line as the program wires it up: DORVANE_LINE (with the drop
// file it may name), DORVANE_CALLER_CHARSET, DORVANE_CALLER_KEYS and
// DORVANE_IDLE_S read and checked before the door runs, the driver that
// answers the door's FOSSIL calls, and SIGHUP as a lost carrier.
#pragma once

#include <string_view>

#include "dorvane/term/caller_address.h"
#include "dorvane/term/fossil.h"

namespace dorvane {

// Readies the driver named by a value of DORVANE_LINE (empty: unset). A value
// that is none of the forms, an fd:/telnet: descriptor that is not open, or a
// door32: drop file that is missing, unreadable or malformed (or names a
// descriptor that is not open) is reported in one line on standard error,
// and false is returned: the program then ends with exit code 1 before
// anything is drawn.
bool SetUpLine(std::string_view value);
// The caller's charset from DORVANE_CALLER_CHARSET, for the line set up last;
// false, after one line on standard error, when it names none.
bool SetUpCallerCharset(std::string_view value);
// How the caller's keys are read, from DORVANE_CALLER_KEYS; false, after one
// line on standard error, when it names no way the door knows.
bool SetUpCallerKeys(std::string_view value);
// GetKey's idle limit from DORVANE_IDLE_S; false, after one line on standard
// error, when it is not a number of seconds from 1 on.
bool SetUpIdleLimit(std::string_view value);

// After FossilInit: a line that DORVANE_LINE names but that could not be
// opened ends the door with exit code 1 and one line on standard error
// naming the line and the system's reason (the sysop asked for that line:
// running locally in its place would be a failure reported as success).
void EndIfNamedLineFailed();

// What to install with SetInt14Handler: the driver, which opens the line at
// the door's function 04h (nullptr for "none": no driver answers).
Int14Handler* LineHandler();

// The line is standard input and output, so nothing else may use the
// terminal: the local screen is not drawn.
bool LineUsesStdio();

// The caller's address on the open line, for the session log (empty where
// the line has none).
CallerAddress LineCallerAddress();

// The SIGHUP callback: the caller has gone, the carrier is lost. Before a
// line is open the program ends at once with exit code 0, as on a lost carrier.
void LineHangUp();

// Back to the state at program start (tests).
void ResetLine();

}  // namespace dorvane
