// The session log's line: what the run values noted, the exit code read as
// how the session ended, and its one write.
#include "dorvane/session_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvane/run.h"
#include "pc/clock.h"
#include "pc/escaped_text.h"
#include "pc/log_file.h"
#include "pc/plain_text.h"
#include "pc/program.h"

namespace dorvane {

namespace {

struct SessionLogState {
  enum class To : std::uint8_t { kNowhere, kStandardError, kFile };
  To to = To::kNowhere;
  pc::LogFile file;
  Text path;  // DORVANE_LOG, for a report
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
    pc::PutEscaped(
        cp437, pc::TextEncoding::kCp437, [this](std::string_view piece) { Put(piece); }, true);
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

// Whose names the line gives, and where they come from: the drop file the
// board wrote for this call; EXITINFO.BBS, which the board writes for the
// door it starts, on a line a board handed over; else nobody known, and no
// names: no file, a line the door serves by itself, or a door that a server
// starts with no board in between (DORVANE_VIA set: a socket unit, sshd,
// the web page's bridge), where EXITINFO.BBS holds the board's last caller
// and not the one on line.
void PutCaller(LineBuilder& line) {
  const SessionRecord& record = Door.Session;
  const DropFileCaller& drop = Door.DropFile;
  const ShortText<35>* handle = &record.Handle;
  const ShortText<35>* name = &record.Name;
  if (drop.present) {
    line.Put(" caller=door32");
    handle = &drop.Handle;
    name = &drop.Name;
  } else if (record.names_from == StatusNames::kExitInfo && record.line_from_a_board &&
             record.via.empty()) {
    line.Put(" caller=exitinfo");
  } else {
    return line.Put(" caller=unknown");
  }
  line.Put(" handle=");
  line.Quoted(*handle);
  line.Put(" name=");
  line.Quoted(*name);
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
  const pc::LineWrite result =
      pc::AppendLine(g_log.file, std::string_view(line.data(), length + 1));
  if (result.outcome == pc::LineWritten::kWhole || result.outcome == pc::LineWritten::kSignal)
    return;
  // Said once, on standard error (or in the system log where that is the
  // caller's connection); what went of the line ends at a line end, or the
  // next line begins with one.
  std::array<char, 192> problem{};
  if (result.outcome == pc::LineWritten::kNoRoom)
    std::snprintf(problem.data(), problem.size(),
                  "the session's line was dropped: the log took nothing for %d ms",
                  pc::kLineWriteBoundMs);
  else
    std::snprintf(problem.data(), problem.size(), "the session's line could not be written%s (%s)",
                  result.outcome == pc::LineWritten::kPart ? " whole" : "",
                  result.error != 0 ? std::strerror(result.error) : "the file took part of it");
  std::array<char, 768> report{};
  std::array<char, 320> shown{};
  CopyShown(g_log.path, shown.data(), shown.size());
  const int n = std::snprintf(report.data(), report.size(), "dorvane: DORVANE_LOG=\"%s\": %s",
                              shown.data(), problem.data());
  if (n > 0)
    pc::WritePlainLine(
        pc::StandardStream::kError, {},
        std::string_view(report.data(),
                         std::min<std::size_t>(static_cast<std::size_t>(n), report.size() - 1)));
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
                  error == ENXIO ? "a FIFO that nobody reads" : std::strerror(error));
    ReportSetting("DORVANE_LOG", value, problem.data());
    return;
  }
  g_log.to = SessionLogState::To::kFile;
  g_log.path = Text(value);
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
  // Who called and from where: the line's address and the board's node,
  // where there are such, then whose names these are.
  if (!record.peer.empty()) {
    line.Put(" peer=");
    line.Put(record.peer);
  }
  const DropFileCaller& drop = Door.DropFile;
  if (drop.present) {
    line.Put(" node=");
    line.Number(drop.Node);
  }
  PutCaller(line);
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
