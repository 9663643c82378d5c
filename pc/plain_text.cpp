// Plain text lines on standard output and standard error, written whole
// through EINTR and short writes, or to the system log where the stream is
// a peer's connection.
#include "pc/plain_text.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "pc/cp437.h"
#include "pc/utf8.h"

namespace pc {

namespace {

constexpr std::size_t kMaxPeers = 2;
constexpr std::size_t kLineBytes = 1024;

struct PlainTextState {
  std::array<int, kMaxPeers> peers{-1, -1};
  bool log_open = false;
};
PlainTextState g_plain;

int FdOf(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

void WriteAll(int fd, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = write(fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads it: the line is lost, the program goes on
    written += static_cast<std::size_t>(n);
  }
}

// Two descriptors of one open connection: the same file on the same device.
bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int PriorityOf(LineUrgency urgency) {
  switch (urgency) {
    case LineUrgency::kError:
      return LOG_ERR;
    case LineUrgency::kNotice:
      return LOG_NOTICE;
    case LineUrgency::kInfo:
      return LOG_INFO;
  }
  return LOG_ERR;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  return isatty(FdOf(stream)) == 1;
}

void KeepPlainTextOff(int fd) {
  for (int& peer : g_plain.peers) {
    if (peer == fd) return;
    if (peer < 0) {
      peer = fd;
      return;
    }
  }
}

bool StreamIsPeer(StandardStream stream) {
  for (int peer : g_plain.peers)
    if (peer >= 0 && SameFile(FdOf(stream), peer)) return true;
  return false;
}

void WritePlainLine(StandardStream stream, std::string_view cp437_text, std::string_view host_text,
                    LineUrgency urgency) {
  std::array<char, kLineBytes> line{};
  std::size_t length = 0;
  const int fd = FdOf(stream);
  const bool to_log = StreamIsPeer(stream);
  // A line longer than the buffer goes out in pieces; the system log takes
  // what fits.
  const auto put = [&](const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (length == line.size() - 1) {
        if (to_log) return;
        WriteAll(fd, line.data(), length);
        length = 0;
      }
      line[length++] = bytes[i];
    }
  };
  for (char ch : cp437_text) {
    char glyph[kUtf8MaxBytes];
    put(glyph, EncodeUtf8(TextCodePoint(static_cast<std::uint8_t>(ch)), glyph));
  }
  for (char ch : host_text) put(&ch, 1);
  if (to_log) {
    if (!g_plain.log_open) {
      openlog(nullptr, LOG_PID, LOG_DAEMON);
      g_plain.log_open = true;
    }
    line[length] = '\0';
    syslog(PriorityOf(urgency), "%s", line.data());
    return;
  }
  put("\n", 1);
  WriteAll(fd, line.data(), length);
}

void ResetPlainText() {
  if (g_plain.log_open) closelog();
  g_plain = PlainTextState{};
}

}  // namespace pc
