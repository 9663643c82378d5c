// The session log's line: what the run values noted, the exit code read as
// how the session ended, and its one write.
#include "dorvane/session_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "dorvane/run.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/log_file.h"
#include "pc/plain_text.h"
#include "pc/program.h"
#include "pc/utf8.h"

namespace dorvane {

namespace {

struct SessionLogState {
  enum class To : std::uint8_t { kNowhere, kStandardError, kFile };
  To to = To::kNowhere;
  pc::LogFile file;
  bool begun = false;
  std::int64_t start_calendar_s = 0;
  pc::Ms start_ms = 0;
};
SessionLogState g_log;

constexpr std::size_t kLineBytes = 1024;

// Appends to a line being built, cutting what does not fit.
struct LineBuilder {
  char* out;
  std::size_t size;
  std::size_t length = 0;
  void Put(std::string_view text) {
    const std::size_t n = std::min(text.size(), size - length);
    std::memcpy(out + length, text.data(), n);
    length += n;
  }
  void Number(long long value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", value);
    if (n > 0) Put(std::string_view(digits, static_cast<std::size_t>(n)));
  }
  // A text in quotes: its CP437 letters as UTF-8, a quote or a backslash
  // behind a backslash, a control byte as \xNN.
  void Quoted(std::string_view cp437) {
    Put("\"");
    for (char ch : cp437) {
      const auto byte = static_cast<std::uint8_t>(ch);
      if (byte == '"' || byte == '\\') {
        const char escaped[2] = {'\\', ch};
        Put(std::string_view(escaped, 2));
      } else if (byte < 0x20 || byte == 0x7F) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        Put(std::string_view(hex, 4));
      } else {
        char utf8[pc::kUtf8MaxBytes];
        Put(std::string_view(utf8, pc::EncodeUtf8(pc::TextCodePoint(byte), utf8)));
      }
    }
    Put("\"");
  }
};

constexpr std::string_view NameOf(SessionScreen screen) {
  switch (screen) {
    case SessionScreen::kLastCallers:
      return "last";
    case SessionScreen::kTopCallers:
      return "top";
    case SessionScreen::kCallerList:
      return "list";
  }
  return "?";
}

// How the session ended: what the door noted, else what the exit code says.
void PutEnd(LineBuilder& line, int exit_code) {
  const SessionRecord& record = Door.Session;
  line.Put(" end=");
  switch (record.end) {
    case SessionEnd::kQuit:
      return line.Put("quit");
    case SessionEnd::kIdle:
      return line.Put("idle");
    case SessionEnd::kTimeUp:
      return line.Put("time-up");
    case SessionEnd::kNoKeyboard:
      return line.Put("no-keyboard");
    case SessionEnd::kTerminalLost:
      return line.Put("terminal-lost");
    case SessionEnd::kNone:
      break;
  }
  if (exit_code == 0) {
    // A caller who took no bytes for the idle limit was dropped as idle.
    return line.Put(record.stalled ? "idle" : "hangup");
  }
  if (exit_code == 255) return line.Put("break");
  if (exit_code > 128 && exit_code < 255) {
    line.Put("signal signal=");
    return line.Number(exit_code - 128);
  }
  if (!record.failed_file.empty()) {
    line.Put("file-error code=");
    line.Number(exit_code);
    line.Put(" file=");
    return line.Quoted(record.failed_file);
  }
  line.Put("error code=");
  line.Number(exit_code);
}

void WriteSessionLine() {
  // A crash leaves no line: formatting one is not safe in a signal handler.
  if (!g_log.begun || pc::EndingByCrash()) return;
  std::array<char, kLineBytes> line{};
  const std::size_t length = FormatSessionLine(pc::EndingCode(), line.data(), line.size());
  const std::string_view text(line.data(), length);
  if (g_log.to == SessionLogState::To::kStandardError) {
    pc::WritePlainLine(pc::StandardStream::kError, {}, text, pc::LineUrgency::kInfo);
    return;
  }
  line[length] = '\n';
  pc::AppendLine(g_log.file, std::string_view(line.data(), length + 1));
}

}  // namespace

void SetUpSessionLog(std::string_view value) {
  ResetSessionLog();
  if (value.empty()) return;
  // The line is written at the end of a session that began. Registered
  // before the sysop's terminal opens, its step runs after the terminal has
  // been given back: on a standard error that is that terminal, the line
  // comes after the last screen, not into it.
  if (value == "-") {
    g_log.to = SessionLogState::To::kStandardError;
    pc::AtEnd(WriteSessionLine);
    return;
  }
  int error = 0;
  if (!pc::OpenLogFile(value, &g_log.file, &error)) {
    std::array<char, 192> problem{};
    std::snprintf(problem.data(), problem.size(),
                  "the log cannot be opened (%s); the door runs "
                  "without one",
                  std::strerror(error));
    ReportSetting("DORVANE_LOG", value, problem.data());
    return;
  }
  g_log.to = SessionLogState::To::kFile;
  pc::AtEnd(WriteSessionLine);
}

void BeginSession() {
  if (g_log.to == SessionLogState::To::kNowhere || g_log.begun) return;
  g_log.begun = true;
  g_log.start_calendar_s = pc::CalendarSeconds();
  g_log.start_ms = pc::NowMs();
}

std::size_t FormatSessionLine(int exit_code, char* out, std::size_t size) {
  // One byte stays free for the line end.
  LineBuilder line{out, size - 1};
  const SessionRecord& record = Door.Session;
  line.Put("dorvane session start=");
  line.Put(pc::FormatCalendarTime(g_log.start_calendar_s).bytes);
  line.Put(" seconds=");
  line.Number(static_cast<long long>((pc::NowMs() - g_log.start_ms) / 1000));
  line.Put(" line=");
  line.Put(record.line_form);
  if (!record.via.empty()) {
    line.Put(" via=");
    line.Put(record.via);
  }
  line.Put(" handle=");
  line.Quoted(record.Handle);
  line.Put(" name=");
  line.Quoted(record.Name);
  line.Put(" screens=");
  for (std::size_t i = 0; i < record.screen_count; ++i) {
    if (i > 0) line.Put(",");
    line.Put(NameOf(record.screens[i]));
  }
  if (record.more_screens) line.Put(",...");
  if (record.screen_count == 0) line.Put("none");
  PutEnd(line, exit_code);
  return line.length;
}

void ResetSessionLog() {
  pc::CloseLogFile(&g_log.file);
  g_log = SessionLogState{};
}

}  // namespace dorvane
