// The one line driver of the program, its set-up from DORVANE_LINE and the
// report of a value that names no line.
#include "dorvane/term/line.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "dorvane/term/line_config.h"
#include "dorvane/term/line_driver.h"
#include "pc/program.h"

namespace dorvane {

namespace {

// The program's one line, configured from DORVANE_LINE.
LineDriver g_driver;

// The value as it can stand in one line of a report: control bytes shown
// as '?', a long value cut.
void AppendShown(std::string_view value, char* out, std::size_t size) {
  std::size_t n = 0;
  for (char ch : value) {
    if (n + 1 >= size) break;
    const auto byte = static_cast<unsigned char>(ch);
    out[n++] = byte < 0x20 || byte == 0x7F ? '?' : ch;
  }
  out[n] = '\0';
}

void Report(std::string_view value, const char* problem) {
  std::array<char, 160> shown{};
  AppendShown(value, shown.data(), shown.size());
  std::array<char, 512> line{};
  const int n =
      std::snprintf(line.data(), line.size(), "dorvane: DORVANE_LINE=\"%s\": %s; accepted: %.*s\n",
                    shown.data(), problem, static_cast<int>(kLineForms.size()), kLineForms.data());
  if (n > 0) (void)!write(2, line.data(), std::min<std::size_t>(n, line.size() - 1));
}

}  // namespace

bool SetUpLine(std::string_view value) {
  LineConfig config;
  if (const char* problem = ParseLineConfig(value, &config)) {
    Report(value, problem);
    return false;
  }
  if ((config.kind == LineKind::kFd || config.kind == LineKind::kTelnet) &&
      fcntl(config.fd, F_GETFD) < 0) {
    std::array<char, 48> problem{};
    std::snprintf(problem.data(), problem.size(), "descriptor %d is not open", config.fd);
    Report(value, problem.data());
    return false;
  }
  g_driver.Reset();
  g_driver.Configure(config);
  return true;
}

Int14Handler* LineHandler() {
  return g_driver.kind() == LineKind::kNone ? nullptr : &g_driver;
}

bool LineUsesStdio() {
  return g_driver.kind() == LineKind::kStdio;
}

void LineHangUp() {
  // Without an open line SIGHUP means the terminal or the session has gone:
  // the door ends as it does when the carrier is lost.
  if (!g_driver.IsOpen()) pc::Terminate(0);
  g_driver.HangUp();
}

void ResetLine() {
  g_driver.Reset();
}

}  // namespace dorvane
