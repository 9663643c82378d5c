// The values of the run, in static storage, and where the local screen's
// messages go besides it.
#include "dorvane/run.h"

#include "pc/local_text.h"
#include "pc/plain_text.h"

namespace dorvane {

RunValues Door;

bool MessagesGoToStandardError() {
  return Door.Shown != LocalScreen::kOnTerminal || !pc::IsTerminal(pc::StandardStream::kError);
}

void ShowMessageLine(std::string_view cp437_line) {
  pc::WriteLn(cp437_line);
  if (MessagesGoToStandardError()) pc::WritePlainLine(pc::StandardStream::kError, cp437_line);
}

void ResetRunValues() {
  Door = RunValues{};
}

}  // namespace dorvane
