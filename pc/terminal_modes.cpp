// The termios side of the sysop's terminal: raw mode for the run, the modes
// found put back at the end and around a stop.
#include "pc/terminal_modes.h"

#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

// Sets modes on fd, made again when a signal cuts the call short: started
// in the background, the system stops the process in tcsetattr until it is
// in the foreground (SIGTTOU), and the SIGCONT of the shell's fg cuts it short.
bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

bool TerminalModes::Read(int fd, termios* modes) {
  return tcgetattr(fd, modes) == 0;
}

bool TerminalModes::Enter(int fd, const termios& found) {
  // Every key as it is typed, Ctrl-C and Ctrl-S included, and no echo.
  // Output processing stays as it was.
  termios raw = found;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (!SetModes(fd, raw)) return false;
  fd_ = fd;
  found_ = found;
  raw_ = raw;
  saved_ = 1;
  return true;
}

void TerminalModes::Restore() {
  tcsetattr(fd_, TCSANOW, &found_);
  tcflush(fd_, TCIFLUSH);
  saved_ = 0;
}

bool TerminalModes::OwnsTerminal() const {
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground < 0 || foreground == getpgrp();
}

void TerminalModes::GiveBack(bool owned) {
  if (owned) tcsetattr(fd_, TCSANOW, &found_);
  given_back_ = true;
}

bool TerminalModes::TakeAgain() {
  // Going on in the background (bg), the system stops the process here
  // until it is in the foreground again; a shell's fg sends SIGCONT only to
  // a stopped job.
  if (!SetModes(fd_, raw_)) return false;
  given_back_ = false;
  return true;
}

}  // namespace pc
