// The one line driver of the program, its set-up from DORVANE_LINE, the
// caller's charset, keys and idle limit, and the one-line report of a value that
// names no line or no setting.
#include "dorvane/term/line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "dorvane/run.h"
#include "dorvane/term/door32.h"
#include "dorvane/term/line_config.h"
#include "dorvane/term/line_driver.h"
#include "dorvane/term/socket_line.h"
#include "pc/plain_text.h"
#include "pc/program.h"

namespace dorvane {

namespace {

void ReportLine(std::string_view value, const char* problem) {
  ReportSetting("DORVANE_LINE", value, problem, kLineForms);
}

bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) >= 0;
}

// What an open descriptor is, as a report names it.
enum class Descriptor : std::uint8_t { kSocket, kTerminal, kPipe, kOther };
struct DescriptorKind {
  Descriptor kind;
  const char* name;  // "a socket", "a regular file", ...
};
DescriptorKind KindOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {Descriptor::kOther, "not open"};
  if (S_ISSOCK(info.st_mode)) return {Descriptor::kSocket, "a socket"};
  if (isatty(fd)) return {Descriptor::kTerminal, "a terminal"};
  if (S_ISFIFO(info.st_mode)) return {Descriptor::kPipe, "a pipe"};
  if (S_ISREG(info.st_mode)) return {Descriptor::kOther, "a regular file"};
  if (S_ISDIR(info.st_mode)) return {Descriptor::kOther, "a directory"};
  if (S_ISCHR(info.st_mode)) return {Descriptor::kOther, "a device that is no terminal"};
  if (S_ISBLK(info.st_mode)) return {Descriptor::kOther, "a block device"};
  return {Descriptor::kOther, "no line"};
}

// Which descriptors a form takes: a line is what its form says, so that no
// board file, /dev/zero or anything else handed over by mistake is read as
// the caller's keys or written with the screens. Empty: anything opens.
struct Wanted {
  bool socket = false;
  bool terminal = false;
  bool pipe = false;
  const char* what = nullptr;  // for the report, e.g. "a socket or a terminal"
};
Wanted WantedFor(LineKind kind) {
  switch (kind) {
    case LineKind::kFd:
      return {true, true, false, "a socket or a terminal"};
    case LineKind::kTelnet:
    case LineKind::kTelnetNegotiate:
      return {true, false, false, "a socket"};
    case LineKind::kSerialHandle:
      return {false, true, false, "a terminal (a serial port)"};
    case LineKind::kStdio:
      return {true, true, true, "a pipe, a socket or a terminal"};
    default:
      return {};
  }
}

// The descriptor the line would use, or null when it is of the kind its
// form takes; else the problem, written into text.
const char* DescriptorProblem(LineKind kind, int fd, char* text, std::size_t size) {
  const Wanted wanted = WantedFor(kind);
  if (wanted.what == nullptr) return nullptr;
  if (!IsOpenDescriptor(fd)) {
    std::snprintf(text, size, "descriptor %d is not open", fd);
    return text;
  }
  const DescriptorKind found = KindOf(fd);
  const bool fits = (found.kind == Descriptor::kSocket && wanted.socket) ||
                    (found.kind == Descriptor::kTerminal && wanted.terminal) ||
                    (found.kind == Descriptor::kPipe && wanted.pipe);
  if (fits) return nullptr;
  std::snprintf(text, size, "descriptor %d is %s, not %s", fd, found.name, wanted.what);
  return text;
}

// The line a door32: value names, read from its drop file; false after the
// report naming the file and the line at fault.
bool ReadDropFile(std::string_view value, LineConfig* config) {
  pc::HostPath file;
  const Text dos_path = config->path;
  const Door32Problem problem = ReadDoor32(dos_path.view(), config, &Door.DropFile, &file);
  std::array<char, 160> shown{};
  CopyShown(file.view(), shown.data(), shown.size());
  std::array<char, 320> text{};
  if (problem.what != nullptr) {
    if (problem.line == 0) {
      std::snprintf(text.data(), text.size(), "%s: %s", shown.data(), problem.what);
    } else {
      std::snprintf(text.data(), text.size(), "%s line %d: %s", shown.data(), problem.line,
                    problem.what);
    }
    ReportSetting("DORVANE_LINE", value, text.data());
    return false;
  }
  std::array<char, 128> handle_problem{};
  if (DescriptorProblem(config->kind, config->fd, handle_problem.data(), handle_problem.size())) {
    std::snprintf(text.data(), text.size(), "%s line 2: %s", shown.data(), handle_problem.data());
    ReportSetting("DORVANE_LINE", value, text.data());
    return false;
  }
  return true;
}

// What the line was set up from, for a report once it is opened, and the
// descriptors of the caller's connection that the door's report lines are
// kept off (-1: none).
struct LineSetUp {
  Text value;
  std::array<int, 2> reports_off{-1, -1};
};
LineSetUp g_set_up;

// The caller's connection gets the door's screens only: where standard
// error is that connection too (inetd hands one socket over as 0, 1 and 2),
// the door's report lines go to the system log.
void KeepReportsOffTheLine(const LineConfig& config) {
  switch (config.kind) {
    case LineKind::kFd:
    case LineKind::kTelnet:
    case LineKind::kTelnetNegotiate:
    case LineKind::kSerialHandle:
      g_set_up.reports_off = {config.fd, -1};
      break;
    case LineKind::kStdio:
      g_set_up.reports_off = {0, 1};
      break;
    default:
      return;  // a line the door opens itself is never a standard stream
  }
  for (int fd : g_set_up.reports_off)
    if (fd >= 0) pc::KeepPlainTextOff(fd);
}

// The line set up last is given up: its descriptors may get report lines
// again, as any other descriptor of that number later may.
void LetReportsBackOn() {
  for (int& fd : g_set_up.reports_off) {
    if (fd >= 0) pc::LetPlainTextOn(fd);
    fd = -1;
  }
}

}  // namespace

bool SetUpLine(std::string_view value) {
  LineConfig config;
  if (const char* problem = ParseLineConfig(value, &config)) {
    ReportLine(value, problem);
    return false;
  }
  std::array<char, 128> problem{};
  const int fd = config.kind == LineKind::kStdio ? 0 : config.fd;
  if (DescriptorProblem(config.kind, fd, problem.data(), problem.size())) {
    ReportLine(value, problem.data());
    return false;
  }
  if (config.kind == LineKind::kDoor32) {
    if (!ReadDropFile(value, &config)) return false;
    // The caller's time counts from the door's start.
    Fossil.session_end_ms = pc::NowMs() + pc::Ms{Door.DropFile.MinutesLeft} * 60000;
  }
  LetReportsBackOn();
  KeepReportsOffTheLine(config);
  TheLineDriver().Reset();
  TheLineDriver().Configure(config);
  g_set_up.value = Text(value);
  Door.Session.line_form = value.empty() ? kUnsetLineLogName : FindLineForm(value)->name;
  Door.Session.line_from_a_board =
      config.kind != LineKind::kTelnetNegotiate && config.kind != LineKind::kListen;
  return true;
}

void EndIfNamedLineFailed() {
  const int error = TheLineDriver().OpenError();
  // Unset, the door looks for the port's serial device as it would for a
  // FOSSIL driver, and runs on without one, as a PC without it does.
  if (error == 0 || TheLineDriver().kind() == LineKind::kPortDevice) return;
  std::array<char, 192> problem{};
  std::snprintf(
      problem.data(), problem.size(), "the line cannot be opened: %s",
      error == ENOTTY ? "it is no terminal (a serial line must be one)" : LineErrorText(error));
  ReportSetting("DORVANE_LINE", g_set_up.value, problem.data());
  pc::Terminate(1);
}

bool SetUpCallerCharset(std::string_view value) {
  CallerCharset charset = CallerCharset::kCp437;
  if (const char* problem = ParseCallerCharset(value, &charset)) {
    ReportSetting("DORVANE_CALLER_CHARSET", value, problem, kCharsetForms);
    return false;
  }
  TheLineDriver().SetCallerCharset(charset);
  return true;
}

bool SetUpCallerKeys(std::string_view value) {
  CallerKeys keys = CallerKeys::kBytes;
  if (const char* problem = ParseCallerKeys(value, &keys)) {
    ReportSetting("DORVANE_CALLER_KEYS", value, problem, kKeysForms);
    return false;
  }
  TheLineDriver().SetCallerKeys(keys);
  return true;
}

bool SetUpIdleLimit(std::string_view value) {
  std::uint32_t seconds = 0;
  if (const char* problem = ParseIdleSeconds(value, &seconds)) {
    ReportSetting("DORVANE_IDLE_S", value, problem);
    return false;
  }
  Fossil.idle_limit_ms = pc::Ms{seconds} * 1000;
  TheLineDriver().SetStallLimit(Fossil.idle_limit_ms);
  return true;
}

Int14Handler* LineHandler() {
  return TheLineDriver().kind() == LineKind::kNone ? nullptr : &TheLineDriver();
}

bool LineUsesStdio() {
  return TheLineDriver().kind() == LineKind::kStdio;
}

CallerAddress LineCallerAddress() {
  return CallerAddressOf(TheLineDriver().InFd());
}

void LineHangUp() {
  // Without an open line SIGHUP means the terminal or the session has gone:
  // the door ends as it does when the carrier is lost.
  if (!TheLineDriver().IsOpen()) pc::Terminate(0);
  TheLineDriver().HangUp();
}

void ResetLine() {
  LetReportsBackOn();
  g_set_up = LineSetUp{};
  TheLineDriver().Reset();
}

}  // namespace dorvane
