// The stdio line: descriptors 0 and 1, raw and non-blocking for the run.
#include "dorvane/term/stdio_line.h"

#include <fcntl.h>
#include <unistd.h>

#include "dorvane/term/socket_line.h"

namespace dorvane {

bool OpenStdio(LineEnds* ends) {
  constexpr int kIn = 0;
  constexpr int kOut = 1;
  if (fcntl(kIn, F_GETFD) < 0 || fcntl(kOut, F_GETFD) < 0) return false;
  // Bytes pass unchanged: no echo, no line editing, no signals from keys.
  if (isatty(kIn)) SetRawForRun(kIn);
  ends->in_fd = kIn;
  ends->out_fd = kOut;
  ends->in_socket = IsSocket(kIn);
  ends->out_socket = IsSocket(kOut);
  ends->modem_lines = false;
  // inetd hands one socket over as both.
  if (ends->out_socket) SendAtOnceForRun(kOut);
  if (!ends->in_socket && !SetNonBlockingForRun(kIn)) return false;
  return ends->out_socket || SetNonBlockingForRun(kOut);
}

}  // namespace dorvane
