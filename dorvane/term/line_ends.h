// The descriptors of an open caller's line, and the modes the door puts
// inherited descriptors in for the run, handed back as found on every end.
#pragma once

#include <termios.h>

namespace dorvane {

struct LineEnds {
  int in_fd = -1;
  int out_fd = -1;
  // A socket is read and written with MSG_DONTWAIT, so its own flags, which
  // the BBS shares, stay as they are. Other descriptors are made
  // non-blocking for the run.
  bool in_socket = false;
  bool out_socket = false;
  // A serial device with modem lines: carrier is its DCD line.
  bool modem_lines = false;
  bool operator==(const LineEnds&) const = default;
};

// How many bytes written to fd the far end has not taken yet, as the system
// tells: a socket's send queue (a TCP socket's bytes not yet acknowledged),
// a terminal's output queue (a serial port's bytes not yet sent; a
// pseudo-terminal's is always empty), a pipe's contents. -1 where it cannot
// tell.
long QueuedForPeer(int fd);

// Non-blocking for the run; the flags are put back by RestoreLineModes.
bool SetNonBlockingForRun(int fd);
// A TCP socket handed over sends each write at once for the run (TCP_NODELAY),
// rather than holding a screen's last bytes until the caller has acknowledged
// the ones before; its own setting is put back by RestoreLineModes. A socket
// of another kind is left as it is.
void SendAtOnceForRun(int fd);
// A terminal in raw mode for the run, put back by RestoreLineModes.
bool SetRawForRun(int fd);
// The modes a serial device had before the door set it up, put back by
// RestoreLineModes with HUPCL still clear, so that no close of the device
// drops DTR and hangs the caller up.
void KeepSerialModesForEnd(int fd, const termios& found);
// Puts back what the ones above changed (async-signal-safe: fcntl,
// setsockopt and tcsetattr only). Registered as a restore step of the program.
void RestoreLineModes();

}  // namespace dorvane
