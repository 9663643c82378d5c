// Reading DOOR32.SYS: eleven lines, of which the door checks and uses the
// numbers on lines 1, 2, 3 and 11; the rest (the board's name, the user's
// names, level, time and emulation) is the board's business.
#include "dorvane/term/door32.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace dorvane {

namespace {

constexpr std::size_t kLines = 11;
// A drop file is a few hundred bytes; its eleven lines lie well inside this.
constexpr std::size_t kMostBytesRead = 4096;
constexpr char kDosEndOfFile = '\x1A';

enum Door32Line : int {
  kCommTypeLine = 1,
  kHandleLine = 2,
  kBaudLine = 3,
  kNodeLine = 11,
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal number without sign, at most max; blanks around it are allowed.
bool ReadNumber(std::string_view line, std::uint64_t max, std::uint64_t* value) {
  const std::string_view digits = Trimmed(line);
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t n = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (n > max) return false;
  *value = n;
  return true;
}

}  // namespace

Door32Problem ParseDoor32(std::string_view text, LineConfig* config) {
  *config = LineConfig{};
  text = text.substr(0, text.find(kDosEndOfFile));
  std::array<std::string_view, kLines> lines{};
  std::size_t count = 0;
  while (count < kLines && !text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[count++] = line;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  // The first line at fault, in the order of the file.
  const Door32Problem missing{static_cast<int>(count) + 1, "missing: a DOOR32.SYS has 11 lines"};
  const auto number_at = [&](int line, std::uint64_t max, std::uint64_t* value) {
    return static_cast<std::size_t>(line) <= count &&
           ReadNumber(lines[static_cast<std::size_t>(line) - 1], max, value);
  };
  const auto fault = [&](int line, const char* what) {
    return static_cast<std::size_t>(line) > count ? missing : Door32Problem{line, what};
  };
  std::uint64_t comm_type = 0;
  std::uint64_t handle = 0;
  std::uint64_t number = 0;
  if (!number_at(kCommTypeLine, 2, &comm_type))
    return fault(kCommTypeLine, "the comm type must be 0 (local), 1 (serial) or 2 (telnet)");
  if (!number_at(kHandleLine, 0x7FFFFFFF, &handle))
    return fault(kHandleLine, "the comm handle must be a descriptor number");
  if (!number_at(kBaudLine, 0xFFFFFFFF, &number))
    return fault(kBaudLine, "the baud rate must be a number");
  if (count < kLines) return missing;
  if (!number_at(kNodeLine, 0xFFFFFFFF, &number))
    return fault(kNodeLine, "the node number must be a number");

  constexpr LineKind kKinds[] = {LineKind::kNone, LineKind::kSerialHandle, LineKind::kTelnet};
  config->kind = kKinds[comm_type];
  if (config->kind != LineKind::kNone) config->fd = static_cast<int>(handle);
  return {};
}

Door32Problem ReadDoor32(std::string_view path, LineConfig* config, pc::HostPath* host_path) {
  *config = LineConfig{};
  if (pc::ResolveDosPath(path, *host_path) != pc::DosError::kNone) {
    path.copy(host_path->bytes, sizeof host_path->bytes - 1);
    host_path->length = std::min(path.size(), sizeof host_path->bytes - 1);
    host_path->bytes[host_path->length] = '\0';
    return {0, "path not found (a drive letter needs its DORVANE_DRIVE_ variable)"};
  }
  const int fd = open(host_path->bytes, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {0, std::strerror(errno)};
  std::array<char, kMostBytesRead> bytes{};
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int read_errno = errno;
      close(fd);
      return {0, std::strerror(read_errno)};
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  close(fd);
  return ParseDoor32(std::string_view(bytes.data(), length), config);
}

}  // namespace dorvane
