// Bounded line writes: what the descriptor is decides how it is kept from
// blocking; the wait for room is the program's (WaitForRoom), which a
// signal ends.
#include "pc/bounded_write.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pc/program.h"

namespace pc {

namespace {

int MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// A non-blocking descriptor of the same pipe, FIFO or terminal, opened anew
// through /proc for the one line and closed after it (kept, it would hold a
// pipe open after the program gave its own descriptor up); -1 when none
// could be had, and then fd's own flags are changed for the one write.
int NonBlockingTwin(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

enum class Way : std::uint8_t { kSocket, kFile, kTwin, kFlagged };

ssize_t WriteOnce(Way way, int fd, const char* bytes, std::size_t length) {
  switch (way) {
    case Way::kSocket:
      return send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::kFile:
    case Way::kTwin:
      return write(fd, bytes, length);
    case Way::kFlagged: {
      // The descriptor's own description, non-blocking for this one write.
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      const ssize_t n = write(fd, bytes, length);
      const int saved = errno;
      if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
      errno = saved;
      return n;
    }
  }
  return -1;
}

LineWrite WriteWay(Way way, int target, std::string_view bytes, int bound_ms) {
  const int deadline = MonotonicMs() + bound_ms;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = WriteOnce(way, target, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      // A regular file takes all it can in one write: a short one is a full
      // disk or a size limit, which the caller finds out about.
      if (way == Way::kFile && written < bytes.size()) return {LineWritten::kPart, written, 0};
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int error = errno;
      return {written > 0 ? LineWritten::kPart : LineWritten::kFailed, written, error};
    }
    const int left = deadline - MonotonicMs();
    const RoomWait wait = left > 0 ? WaitForRoom(target, left) : RoomWait::kTimeUp;
    if (wait == RoomWait::kEnded) return {LineWritten::kSignal, written, EINTR};
    if (wait == RoomWait::kTimeUp)
      return {written > 0 ? LineWritten::kPart : LineWritten::kNoRoom, written, EAGAIN};
  }
  return {LineWritten::kWhole, written, 0};
}

}  // namespace

LineWrite WriteLineWithin(int fd, std::string_view bytes, int bound_ms) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {LineWritten::kFailed, 0, errno};
  Way way = Way::kFile;
  int target = fd;
  int owned = -1;
  if (S_ISSOCK(info.st_mode)) {
    way = Way::kSocket;
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
      way = Way::kTwin;  // non-blocking already
    } else if (const int twin = NonBlockingTwin(fd); twin >= 0) {
      way = Way::kTwin;
      target = twin;
      owned = twin;
    } else {
      way = Way::kFlagged;
    }
  }
  const LineWrite result = WriteWay(way, target, bytes, bound_ms);
  if (owned >= 0) close(owned);
  return result;
}

}  // namespace pc
