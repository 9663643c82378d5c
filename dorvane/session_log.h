// The session log: one line for each session, appended when it ends, that a
// sysop can grep and a log tool can parse, e.g.
//   dorvane session start=2026-12-25T14:03:11Z seconds=83 line=telnet-negotiate
//     handle="Eri" name="Erika Muster" screens=last,top,list end=quit
// (one line). A session begins when the home screen is drawn: a run that
// ends before it (the usage screen, RA not set, a setting refused) has none.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorvane {

// DORVANE_LOG: a file to append the lines to, "-" for standard error (which
// the journal takes under systemd, and the system log where standard error
// is the caller's connection), empty for no log. A file that cannot be
// opened is said in one line on standard error, and the door runs on.
void SetUpSessionLog(std::string_view value);

// The home screen is drawn: the session's line is written when the program
// ends, however it ends but by a crash.
void BeginSession();

// The line of the session so far, as it would be written were the program to
// end now with the exit code given.
std::size_t FormatSessionLine(int exit_code, char* out, std::size_t size);

// No log, no session, as at program start (closes a log file open).
void ResetSessionLog();

}  // namespace dorvane
