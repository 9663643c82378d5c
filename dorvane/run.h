// The values of one run of the door: set by the start-up, only read by the
// screens and the board files afterwards.
#pragma once

#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

// What shows the local screen, as the start-up found it. It decides where
// the local screen's few messages (the usage screen, a file error's line)
// also go as plain text, so that a run without a terminal keeps them.
enum class LocalScreen : std::uint8_t {
  // Nothing draws it (output into a pipe or a file, a run under a BBS): the
  // usage screen also goes to standard output and a file error's line to
  // standard error.
  kNotShown,
  // A terminal draws it: standard error gets a file error's line only when
  // it is no terminal.
  kOnTerminal,
  // The caller is on standard input and output, so a terminal there is the
  // caller's: the usage screen goes to standard error, and a file error's
  // line there when it is no terminal.
  kCallerOnStdio,
};

struct RunValues {
  Text RaDir;             // RA without one trailing backslash
  bool RaDirCut = false;  // RA was longer than RaDir holds
  Text UserBaseDir;       // from CONFIG.RA
  bool UseRealNames = false;
  std::uint16_t SavedCursorShape = 0;
  LocalScreen Shown = LocalScreen::kNotShown;
};
extern RunValues Door;

// Back to the values before start-up.
void ResetRunValues();

}  // namespace dorvane
