// The values of the run, in static storage, and where the local screen's
// messages go besides it.
#include "dorvane/run.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "pc/escaped_text.h"
#include "pc/local_text.h"
#include "pc/plain_text.h"

namespace dorvane {

// Holds the run's one shared state and routes its messages. MessagesGoToStandardError reads
// Door.Shown and decides for both ShowMessageLine and TellTheService whether standard error gets a
// line, while ReportSetting writes there without asking. NoteScreen adds to the session record
// inside Door, which ResetRunValues clears with the rest.
RunValues Door;

bool MessagesGoToStandardError() {
  // On a terminal that shows the local screen, a second copy would appear there twice.
  return Door.Shown != LocalScreen::kOnTerminal || !pc::IsTerminal(pc::StandardStream::kError);
}

void CopyShown(std::string_view text, char* out, std::size_t size) {
  std::size_t n = 0;
  // Stays set after the first piece that does not fit, so a shorter later piece cannot slip in
  // behind a gap.
  bool full = false;
  pc::PutEscaped(text, pc::TextEncoding::kHost, [&](std::string_view piece) {
    // The 1 keeps room for the NUL: with size 160 and n = 157, a four-byte escape needs 162 and is
    // dropped whole.
    full = full || n + piece.size() + 1 > size;
    if (full) return;
    piece.copy(out + n, piece.size());
    n += piece.size();
  });
  // Written even when nothing fitted, so size must be at least 1.
  out[n] = '\0';
}

void ReportSetting(const char* variable, std::string_view value, const char* problem,
                   std::string_view accepted) {
  std::array<char, 160> shown{};
  CopyShown(value, shown.data(), shown.size());
  std::array<char, 768> line{};
  const int n =
      accepted.empty()
          ? std::snprintf(line.data(), line.size(), "dorvane: %s=\"%s\": %s", variable,
                          shown.data(), problem)
          : std::snprintf(line.data(), line.size(), "dorvane: %s=\"%s\": %s; accepted: %.*s",
                          variable, shown.data(), problem, static_cast<int>(accepted.size()),
                          accepted.data());
  if (n <= 0) return;
  // The value and the reasons are the host's own bytes, not CP437 text.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), line.size() - 1);
  pc::WritePlainLine(pc::StandardStream::kError, {}, std::string_view(line.data(), length));
}

void TellTheService(std::string_view for_the_journal, std::string_view for_the_system_log) {
  if (!MessagesGoToStandardError()) return;
  if (pc::StreamIsPeer(pc::StandardStream::kError))
    pc::WritePlainLine(pc::StandardStream::kError, {}, for_the_system_log);
  else if (pc::StreamIsJournal(pc::StandardStream::kError))
    pc::WritePlainLine(pc::StandardStream::kError, {}, for_the_journal);
}

void ShowMessageLine(std::string_view cp437_line) {
  pc::WriteLn(cp437_line);
  if (MessagesGoToStandardError()) pc::WritePlainLine(pc::StandardStream::kError, cp437_line);
}

void NoteScreen(SessionScreen screen) {
  SessionRecord& record = Door.Session;
  // The first 64 screens stay; later ones only set the flag.
  if (record.screen_count == record.screens.size()) {
    record.more_screens = true;
    return;
  }
  record.screens[record.screen_count++] = screen;
}

void ResetRunValues() {
  Door = RunValues{};
}

}  // namespace dorvane
