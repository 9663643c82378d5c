// Temporary: the status lines arrive with their own change, which removes this file.
#include "dorvane/screens/status_lines.h"
#include "pc/environment.h"
#include "pc/local_text.h"
#include "pc/program.h"

namespace dorvane {
bool FileExists(std::string_view) { return false; }
void ShowStatusLines() {
  pc::TextBackground(0);
  pc::ClrScr();
  if (pc::GetEnv("RA").empty()) {
    pc::WriteLn("Variable RA nicht gesetzt");
    pc::WriteLn("Benutzen Sie den Befehl SET RA=<ra pfad>");
    pc::Terminate(0);
  }
}
}  // namespace dorvane
