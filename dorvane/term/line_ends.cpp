// Modes of inherited descriptors for the run, kept in static storage so the
// restore step can put them back from a signal handler too.
#include "dorvane/term/line_ends.h"

#include <fcntl.h>
#include <termios.h>

#include <array>

#include "pc/program.h"

namespace dorvane {

namespace {

struct SavedFlags {
  int fd = -1;
  int flags = 0;
};
// stdin and stdout are the most a line uses.
std::array<SavedFlags, 2> g_saved_flags{};
int g_saved_flag_count = 0;

struct SavedTerminal {
  int fd = -1;
  termios modes{};
};
SavedTerminal g_saved_terminal{};

bool g_restore_registered = false;

void RegisterRestore() {
  if (g_restore_registered) return;
  g_restore_registered = true;
  pc::AtEnd(RestoreLineModes);
}

}  // namespace

bool SetNonBlockingForRun(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if (flags & O_NONBLOCK) return true;
  for (int i = 0; i < g_saved_flag_count; ++i)
    if (g_saved_flags[i].fd == fd) return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  if (g_saved_flag_count == static_cast<int>(g_saved_flags.size())) return false;
  RegisterRestore();
  g_saved_flags[g_saved_flag_count++] = SavedFlags{fd, flags};
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetRawForRun(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return false;
  if (g_saved_terminal.fd < 0) {
    RegisterRestore();
    g_saved_terminal = SavedTerminal{fd, modes};
  }
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &modes) == 0;
}

void KeepSerialModesForEnd(int fd, const termios& found) {
  if (g_saved_terminal.fd >= 0) return;
  RegisterRestore();
  g_saved_terminal = SavedTerminal{fd, found};
  g_saved_terminal.modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
}

void RestoreLineModes() {
  // TCSANOW: a caller who stopped reading must not hold the end up.
  if (g_saved_terminal.fd >= 0) tcsetattr(g_saved_terminal.fd, TCSANOW, &g_saved_terminal.modes);
  for (int i = g_saved_flag_count - 1; i >= 0; --i)
    fcntl(g_saved_flags[i].fd, F_SETFL, g_saved_flags[i].flags);
  g_saved_terminal.fd = -1;
  g_saved_flag_count = 0;
}

}  // namespace dorvane
