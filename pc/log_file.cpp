// Log files over POSIX files: O_APPEND puts every write at the end of the
// file as it is then, so a whole line in one write stays whole; O_NONBLOCK
// keeps a FIFO from holding the program.
#include "pc/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "pc/record_file.h"

namespace pc {

namespace {

// A descriptor that reads the same regular file (the log is opened for
// writing only, which a log of mode 0220 allows): through /proc, else by
// its path, checked to be the same file.
int ReaderOf(int fd, const char* path) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  int reader = open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (reader < 0) reader = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat same {};
  if (reader >= 0 &&
      (fstat(reader, &same) != 0 || same.st_dev != info.st_dev || same.st_ino != info.st_ino)) {
    close(reader);
    reader = -1;
  }
  return reader;
}

// Whether a line may begin where the file ends now: it is empty, or its
// last byte is a line end (or it cannot be read, and nothing better is known).
bool EndsInLineEnd(const LogFile& file) {
  if (file.read_fd < 0) return true;
  struct stat info {};
  if (fstat(file.read_fd, &info) != 0 || info.st_size == 0) return true;
  char last = '\n';
  return pread(file.read_fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

// The programs that append to one log take turns for each line: the look at
// the file's last byte and the write are one step, since a look in the
// middle of another program's append can see part of its line (the file
// grows as its pages are copied). The turn is waited for a short while
// only; past it, the line goes without one.
class LineTurn {
 public:
  explicit LineTurn(int fd) : fd_(fd) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      const timespec pause{0, kPauseNs};
      nanosleep(&pause, nullptr);
    }
  }
  ~LineTurn() {
    if (held_) flock(fd_, LOCK_UN);
  }
  LineTurn(const LineTurn&) = delete;
  LineTurn& operator=(const LineTurn&) = delete;

 private:
  static constexpr int kAttempts = 100;
  static constexpr long kPauseNs = 500'000;  // at most 50 ms in all
  int fd_;
  bool held_ = false;
};

}  // namespace

bool OpenLogFile(std::string_view path, LogFile* file, int* error) {
  std::array<char, kHostPathCapacity> name{};
  if (path.empty() || path.size() >= name.size()) {
    *error = path.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  path.copy(name.data(), path.size());
  file->fd =
      open(name.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (file->fd < 0) {
    *error = errno;
    return false;
  }
  file->read_fd = ReaderOf(file->fd, name.data());
  return true;
}

LineWrite AppendLine(const LogFile& file, std::string_view line) {
  if (file.fd < 0) return {LineWritten::kFailed, 0, EBADF};
  std::array<char, 4096> joined{};
  std::size_t length = 0;
  std::optional<LineTurn> turn;
  if (file.read_fd >= 0) turn.emplace(file.fd);
  if (!EndsInLineEnd(file)) joined[length++] = '\n';
  const std::size_t ahead = length;
  line = line.substr(0, joined.size() - length);
  line.copy(joined.data() + length, line.size());
  length += line.size();
  LineWrite result = WriteLineWithin(file.fd, std::string_view(joined.data(), length));
  if (result.outcome == LineWritten::kPart && file.read_fd >= 0) {
    // A file that took part of the line: one more write tells why (no
    // space, the size limit) and, where it goes after all, ends the piece.
    if (write(file.fd, "\n", 1) != 1) result.error = errno;
  }
  if (result.outcome == LineWritten::kPart && result.written <= ahead)
    result.outcome = LineWritten::kFailed;  // none of this line went in
  result.written = result.written > ahead ? result.written - ahead : 0;
  return result;
}

void CloseLogFile(LogFile* file) {
  if (file->fd >= 0) close(file->fd);
  if (file->read_fd >= 0) close(file->read_fd);
  file->fd = -1;
  file->read_fd = -1;
}

}  // namespace pc
