// Log files over POSIX files: O_APPEND puts every write at the end of the
// file as it is then, so a whole line in one write stays whole.
#include "pc/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "pc/record_file.h"

namespace pc {

bool OpenLogFile(std::string_view path, LogFile* file, int* error) {
  std::array<char, kHostPathCapacity> name{};
  if (path.empty() || path.size() >= name.size()) {
    *error = path.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  path.copy(name.data(), path.size());
  file->fd = open(name.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (file->fd < 0) {
    *error = errno;
    return false;
  }
  return true;
}

void AppendLine(const LogFile& file, std::string_view line) {
  if (file.fd < 0) return;
  // One write: a short one (a full disk) leaves a cut line, never one mixed
  // with another program's.
  while (write(file.fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

void CloseLogFile(LogFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

}  // namespace pc
