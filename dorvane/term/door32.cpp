// Reading DOOR32.SYS: eleven lines, of which the door checks and uses the
// line (1 and 2), the caller (3 the rate, 6 the real name, 7 the alias, 8
// the security level, 9 the minutes left) and the node (11); the rest (the
// board's name and record number, the emulation) is the board's business.
#include "dorvane/term/door32.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "pc/cp437.h"
#include "pc/utf8.h"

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
  kRealNameLine = 6,
  kAliasLine = 7,
  kSecurityLine = 8,
  kMinutesLine = 9,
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

// A name of the drop file as CP437: UTF-8 where it is that (each character
// CP437 lacks a question mark), else its bytes as they are.
template <std::size_t Capacity>
ShortText<Capacity> NameOf(std::string_view line) {
  line = Trimmed(line);
  ShortText<Capacity> name;
  bool utf8 = false;
  for (std::size_t i = 0; i < line.size();) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!pc::DecodeUtf8At(line, i)) return ShortText<Capacity>(line);
    utf8 = true;
  }
  if (!utf8) return ShortText<Capacity>(line);
  for (std::size_t i = 0; i < line.size();) {
    const int byte = pc::Cp437FromUnicode(*pc::DecodeUtf8At(line, i));
    const char ch = static_cast<char>(byte < 0x20 ? '?' : byte);
    name.Append(std::string_view(&ch, 1));
  }
  return name;
}

}  // namespace

Door32Problem ParseDoor32(std::string_view text, LineConfig* config, DropFileCaller* caller) {
  *config = LineConfig{};
  *caller = DropFileCaller{};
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
  std::uint64_t baud = 0;
  std::uint64_t security = 0;
  std::uint64_t minutes = 0;
  std::uint64_t number = 0;
  if (!number_at(kCommTypeLine, 2, &comm_type))
    return fault(kCommTypeLine, "the comm type must be 0 (local), 1 (serial) or 2 (telnet)");
  if (!number_at(kHandleLine, 0x7FFFFFFF, &handle))
    return fault(kHandleLine, "the comm handle must be a descriptor number");
  if (!number_at(kBaudLine, 0xFFFFFFFF, &baud))
    return fault(kBaudLine, "the baud rate must be a number");
  if (!number_at(kSecurityLine, 0xFFFFFFFF, &security))
    return fault(kSecurityLine, "the security level must be a number");
  if (!number_at(kMinutesLine, 0xFFFFFFFF, &minutes))
    return fault(kMinutesLine, "the time left must be a number of minutes");
  if (count < kLines) return missing;
  if (!number_at(kNodeLine, 0xFFFFFFFF, &number))
    return fault(kNodeLine, "the node number must be a number");

  constexpr LineKind kKinds[] = {LineKind::kNone, LineKind::kSerialHandle, LineKind::kTelnet};
  config->kind = kKinds[comm_type];
  if (config->kind != LineKind::kNone) config->fd = static_cast<int>(handle);
  caller->present = true;
  caller->Name = NameOf<35>(lines[kRealNameLine - 1]);
  caller->Handle = NameOf<35>(lines[kAliasLine - 1]);
  caller->Security = static_cast<std::uint32_t>(security);
  caller->Baud = static_cast<std::uint32_t>(baud);
  caller->MinutesLeft = static_cast<std::uint32_t>(minutes);
  caller->Node = static_cast<std::uint32_t>(number);
  return {};
}

Door32Problem ReadDoor32(std::string_view path, LineConfig* config, DropFileCaller* caller,
                         pc::HostPath* host_path) {
  *config = LineConfig{};
  *caller = DropFileCaller{};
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
  // The eleven lines lie well inside the buffer; a file that fills it must
  // have them whole there, or a number on the last of them could be cut.
  char more = 0;
  const bool longer = length == bytes.size() && read(fd, &more, 1) == 1;
  close(fd);
  const std::string_view text(bytes.data(), length);
  if (longer && std::count(text.begin(), text.end(), '\n') < static_cast<long>(kLines))
    return {0, "its first eleven lines hold more than 4096 bytes"};
  return ParseDoor32(text, config, caller);
}

}  // namespace dorvane
