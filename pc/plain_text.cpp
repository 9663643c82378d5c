// Plain text lines on standard output and standard error, written whole in
// one bounded write, with the journal's priority prefix where the stream is
// the journal's, or sent to the system log where the stream is a peer's
// connection. The system log is reached by a datagram of its own format on
// its socket, sent without blocking: the C library's syslog() waits for as
// long as a stuck log daemon takes.
#include "pc/plain_text.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/bounded_write.h"
#include "pc/escaped_text.h"
#include "pc/fatal.h"

namespace pc {

namespace {

constexpr std::size_t kMaxPeers = 2;
// A line is written in one write of at most this many bytes, which a pipe
// takes whole or not at all (PIPE_BUF).
constexpr std::size_t kLineBytes = 4096;
constexpr const char* kSystemLogSocket = "/dev/log";
constexpr std::string_view kCut = "...";

struct PlainTextState {
  std::array<int, kMaxPeers> peers{-1, -1};
  int log_fd = -1;
  const char* log_path = kSystemLogSocket;
  // A stream that once took nothing within the bound gets no more waits.
  std::array<bool, 2> stuck{};
  bool loss_said = false;
};
PlainTextState g_plain;

int FdOf(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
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

// A line being built in a fixed buffer: what does not fit is cut, with
// "..." at the end, and a piece of escaped text is kept whole or not at all.
struct LineBuffer {
  std::array<char, kLineBytes> bytes{};
  std::size_t length = 0;
  std::size_t limit = kLineBytes - 1;  // one byte for the line end
  bool cut = false;
  void Put(std::string_view piece) {
    if (cut) return;
    if (length + piece.size() > limit - kCut.size()) {
      cut = true;
      piece = kCut;
    }
    piece.copy(bytes.data() + length, piece.size());
    length += piece.size();
  }
  void PutText(std::string_view cp437_text, std::string_view host_text) {
    PutEscaped(cp437_text, TextEncoding::kCp437, [this](std::string_view p) { Put(p); });
    PutEscaped(host_text, TextEncoding::kHost, [this](std::string_view p) { Put(p); });
  }
  std::string_view view() const { return {bytes.data(), length}; }
};

bool OpenSystemLog() {
  if (g_plain.log_fd >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(g_plain.log_path) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, g_plain.log_path);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  g_plain.log_fd = fd;
  return true;
}

// The system log's own line: "<priority>Mmm dd hh:mm:ss name[pid]: text",
// the time in local time as the log daemons expect it.
bool SendToSystemLog(std::string_view escaped_text, LineUrgency urgency) {
  if (!OpenSystemLog()) return false;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::array<char, kLineBytes + 128> datagram{};
  const int head =
      std::snprintf(datagram.data(), datagram.size(),
                    "<%d>%s %2d %02d:%02d:%02d %s[%d]: ", LOG_DAEMON | PriorityOf(urgency),
                    kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec, program_invocation_short_name, static_cast<int>(getpid()));
  if (head <= 0) return false;
  const std::size_t length =
      std::min(static_cast<std::size_t>(head) + escaped_text.size(), datagram.size());
  escaped_text.copy(datagram.data() + head, length - static_cast<std::size_t>(head));
  return WriteLineWithin(g_plain.log_fd, std::string_view(datagram.data(), length)).outcome ==
         LineWritten::kWhole;
}

// The first line a stream lost, said where a sysop finds it.
void SayLoss(StandardStream stream, const LineWrite& result) {
  if (g_plain.loss_said || result.outcome == LineWritten::kSignal) return;
  g_plain.loss_said = true;
  char line[192];
  const char* why = result.outcome == LineWritten::kNoRoom || result.error == EAGAIN
                        ? "it took nothing for a while"
                        : std::strerror(result.error);
  std::snprintf(line, sizeof line, "%s: a line for standard %s was lost (%s)",
                program_invocation_short_name,
                stream == StandardStream::kOutput ? "output" : "error", why);
  SendToSystemLog(line, LineUrgency::kError);
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  return isatty(FdOf(stream)) == 1;
}

void KeepPlainTextOff(int fd) {
  for (int peer : g_plain.peers)
    if (peer == fd) return;
  for (int& peer : g_plain.peers) {
    if (peer < 0) {
      peer = fd;
      return;
    }
  }
  TableFull("the table of peers' descriptors", static_cast<int>(kMaxPeers));
}

void LetPlainTextOn(int fd) {
  for (int& peer : g_plain.peers)
    if (peer == fd) peer = -1;
}

bool StreamIsPeer(StandardStream stream) {
  for (int peer : g_plain.peers)
    if (peer >= 0 && SameFile(FdOf(stream), peer)) return true;
  return false;
}

bool StreamIsJournal(StandardStream stream) {
  // "device:inode", both decimal, as systemd sets it for a service's
  // streams that it connects to the journal.
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr || *value == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long device = std::strtoull(value, &end, 10);
  if (errno != 0 || end == value || *end != ':') return false;
  const char* inode_text = end + 1;
  const unsigned long long inode = std::strtoull(inode_text, &end, 10);
  if (errno != 0 || end == inode_text || *end != '\0') return false;
  struct stat info {};
  return fstat(FdOf(stream), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool WritePlainLine(StandardStream stream, std::string_view cp437_text, std::string_view host_text,
                    LineUrgency urgency) {
  LineBuffer line;
  if (StreamIsPeer(stream)) {
    line.PutText(cp437_text, host_text);
    return SendToSystemLog(line.view(), urgency);
  }
  if (StreamIsJournal(stream)) {
    const char prefix[] = {'<', static_cast<char>('0' + PriorityOf(urgency)), '>'};
    line.Put(std::string_view(prefix, sizeof prefix));
  }
  line.PutText(cp437_text, host_text);
  line.bytes[line.length++] = '\n';
  const std::size_t index = stream == StandardStream::kOutput ? 0 : 1;
  const LineWrite result =
      WriteLineWithin(FdOf(stream), line.view(), g_plain.stuck[index] ? 0 : kLineWriteBoundMs);
  if (result.outcome == LineWritten::kWhole) return true;
  if (result.outcome == LineWritten::kNoRoom || result.error == EAGAIN) g_plain.stuck[index] = true;
  SayLoss(stream, result);
  return false;
}

bool WriteSystemLogLine(std::string_view host_text, LineUrgency urgency) {
  LineBuffer line;
  line.PutText({}, host_text);
  return SendToSystemLog(line.view(), urgency);
}

void UseSystemLogSocket(const char* path) {
  if (g_plain.log_fd >= 0) close(g_plain.log_fd);
  g_plain.log_fd = -1;
  g_plain.log_path = path != nullptr ? path : kSystemLogSocket;
}

void ResetPlainText() {
  if (g_plain.log_fd >= 0) close(g_plain.log_fd);
  g_plain = PlainTextState{};
}

}  // namespace pc
