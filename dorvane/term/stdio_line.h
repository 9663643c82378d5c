// Standard input and output as the caller's line, for BBSes that run doors
// on a pipe or a pseudo-terminal.
#pragma once

#include "dorvane/term/line_ends.h"

namespace dorvane {

// Uses descriptors 0 and 1; a terminal on 0 is raw for the run. False when
// either is not open.
bool OpenStdio(LineEnds* ends);

}  // namespace dorvane
