// The values of one run of the door: set by the start-up, only read by the
// screens and the board files afterwards.
#pragma once

#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

// Where the line of a file error goes besides the local screen.
enum class ErrorEcho : std::uint8_t {
  // A terminal shows the local screen, or is the caller's: standard error
  // gets the line only when it is no terminal.
  kUnlessStderrIsATerminal,
  // Nothing shows the local screen: standard error keeps the line.
  kAlways,
};

struct RunValues {
  Text RaDir;        // RA without one trailing backslash
  Text UserBaseDir;  // from CONFIG.RA
  bool UseRealNames = false;
  std::uint16_t SavedCursorShape = 0;
  ErrorEcho FileErrorEcho = ErrorEcho::kAlways;
};
extern RunValues Door;

// Back to the values before start-up.
void ResetRunValues();

}  // namespace dorvane
