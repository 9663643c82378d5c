// Bounded line writes: what the descriptor is decides how it is kept from
// blocking, and the wait for room beside the signals' pipe, so that a
// signal that ends the program ends the wait.
#include "pc/bounded_write.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pc/noted_signals.h"
#include "pc/program.h"

namespace pc {

namespace {

int MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

enum class RoomWait : unsigned char { kRoom, kTimeUp, kEnded };

// A wait for room on fd, at most timeout_ms. A signal that ends the program
// ends it: while the program runs, as at any wait (the signal is acted on,
// which ends the program from here); while its end runs, when every signal
// is held back, the signals that end a program are let in for the wait,
// and one that comes ends it with kEnded: a signal of its own (SIGTERM)
// then sets the exit code (128 + n), one the program takes as a callback
// (SIGHUP, SIGINT) leaves the code as it was. SIGXFSZ, which a write past
// the file size limit raises itself, is not let in.
RoomWait WaitForRoom(int fd, int timeout_ms) {
  const int start_ms = MonotonicMs();
  for (;;) {
    const int left = timeout_ms - (MonotonicMs() - start_ms);
    if (left <= 0) return RoomWait::kTimeUp;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {NotedSignalsFd(), POLLIN, 0}};
    const bool ending = EndingCode() >= 0;
    int n = 0;
    if (ending) {
      // The end holds every signal back; the ones that end a program come
      // in during this wait only, their handlers noting them in the pipe.
      const sigset_t mask = MaskLettingEndingSignalsIn();
      const timespec wait{left / 1000, static_cast<long>(left % 1000) * 1000000};
      n = ppoll(fds, 2, &wait, &mask);
    } else {
      n = poll(fds, 2, left);
    }
    if (n < 0 && errno != EINTR) return RoomWait::kTimeUp;
    if (n > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
      return RoomWait::kRoom;  // the write tells what there is
    if (ending) {
      if (TakeSignalsAtTheEnd()) return RoomWait::kEnded;
    } else if (n > 0 && (fds[1].revents & POLLIN) != 0) {
      ActOnNotedSignals();  // ends the program here for a signal that ends it
    }
  }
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
