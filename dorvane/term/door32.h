// DOOR32.SYS, the drop file that board packages of today write for the door
// they start: the lines the door reads from it (comm type, handle, baud rate,
// node number) and what they name as the caller's line.
#pragma once

#include <string_view>

#include "dorvane/run.h"
#include "dorvane/term/line_config.h"
#include "pc/record_file.h"

namespace dorvane {

// What is wrong with a drop file: the line at fault (0: the file as a
// whole) and what is wrong there; what is nullptr when nothing is.
struct Door32Problem {
  int line = 0;
  const char* what = nullptr;
};

// The line named by the text of a drop file: comm type 0 no caller, 1 a
// serial port open on the handle, 2 a telnet connection on the handle; and
// the caller it names (real name, alias, security level, rate, minutes
// left). LF and CR LF both end a line; DOS's end-of-file mark (Ctrl-Z) ends
// the text. A name in UTF-8 (as a board of today may write it) is taken
// into CP437; one that is no UTF-8 is CP437 already.
Door32Problem ParseDoor32(std::string_view text, LineConfig* config, DropFileCaller* caller);

// Reads the drop file at path (a DOS or host path, its names matched
// whatever their case; never written) into *config and *caller. *host_path
// is the file as found, for the report.
Door32Problem ReadDoor32(std::string_view path, LineConfig* config, DropFileCaller* caller,
                         pc::HostPath* host_path);

}  // namespace dorvane
