// Modes of inherited descriptors for the run, kept in static storage so the
// restore step can put them back from a signal handler too.
#include "dorvane/term/line_ends.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <array>

#include "pc/fatal.h"
#include "pc/program.h"

namespace dorvane {

namespace {

struct SavedFlags {
  int fd = -1;
  int flags = 0;
};
struct SavedNoDelay {
  int fd = -1;
  int value = 0;
};
struct SavedTerminal {
  int fd = -1;
  termios modes{};
};
// What the run changed and must give back: the file status flags and the
// TCP_NODELAY setting of at most stdin and stdout, and the modes of one
// terminal or serial device.
struct SavedModes {
  std::array<SavedFlags, 2> flags{};
  int flag_count = 0;
  std::array<SavedNoDelay, 2> no_delay{};
  int no_delay_count = 0;
  SavedTerminal terminal{};
};
SavedModes g_saved;

}  // namespace

bool SetNonBlockingForRun(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if (flags & O_NONBLOCK) return true;
  for (int i = 0; i < g_saved.flag_count; ++i)
    if (g_saved.flags[i].fd == fd) return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  if (g_saved.flag_count == static_cast<int>(g_saved.flags.size()))
    pc::TableFull("the table of descriptor flags to put back",
                  static_cast<int>(g_saved.flags.size()));
  pc::AtEnd(RestoreLineModes);
  g_saved.flags[g_saved.flag_count++] = SavedFlags{fd, flags};
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

long QueuedForPeer(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  int queued = 0;
  // SIOCOUTQ is TIOCOUTQ: one request for sockets and terminals.
  if (ioctl(fd, S_ISFIFO(info.st_mode) ? FIONREAD : TIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

void SendAtOnceForRun(int fd) {
  int value = 0;
  socklen_t size = sizeof value;
  // A socket that is no TCP socket has no such option (ENOPROTOOPT, EOPNOTSUPP).
  if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0 || value != 0) return;
  for (int i = 0; i < g_saved.no_delay_count; ++i)
    if (g_saved.no_delay[i].fd == fd) return;
  if (g_saved.no_delay_count == static_cast<int>(g_saved.no_delay.size()))
    pc::TableFull("the table of socket options to put back",
                  static_cast<int>(g_saved.no_delay.size()));
  pc::AtEnd(RestoreLineModes);
  g_saved.no_delay[g_saved.no_delay_count++] = SavedNoDelay{fd, value};
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SetRawForRun(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return false;
  if (g_saved.terminal.fd < 0) {
    pc::AtEnd(RestoreLineModes);
    g_saved.terminal = SavedTerminal{fd, modes};
  }
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &modes) == 0;
}

void KeepSerialModesForEnd(int fd, const termios& found) {
  if (g_saved.terminal.fd >= 0) return;
  pc::AtEnd(RestoreLineModes);
  g_saved.terminal = SavedTerminal{fd, found};
  g_saved.terminal.modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
}

void RestoreLineModes() {
  // TCSANOW: a caller who stopped reading must not hold the end up.
  if (g_saved.terminal.fd >= 0) tcsetattr(g_saved.terminal.fd, TCSANOW, &g_saved.terminal.modes);
  for (int i = g_saved.flag_count - 1; i >= 0; --i)
    fcntl(g_saved.flags[i].fd, F_SETFL, g_saved.flags[i].flags);
  for (int i = g_saved.no_delay_count - 1; i >= 0; --i)
    setsockopt(g_saved.no_delay[i].fd, IPPROTO_TCP, TCP_NODELAY, &g_saved.no_delay[i].value,
               sizeof g_saved.no_delay[i].value);
  g_saved = SavedModes{};
}

}  // namespace dorvane
