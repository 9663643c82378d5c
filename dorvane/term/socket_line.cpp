// TCP connect and listen through getaddrinfo, so host names, IPv4 and IPv6
// addresses all work the same.
#include "dorvane/term/socket_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dorvane {

namespace {

// On success the caller owns the returned list and must free it with freeaddrinfo. *error is
// written only on failure: errno for EAI_SYSTEM, otherwise the EAI_ code itself.
addrinfo* Resolve(const char* host, std::uint16_t port, bool passive, int* error) {
  // Room enough for the longest port, 65535: five digits and the terminating null.
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host, service, &hints, &found);
  if (resolved == 0) return found;
  *error = resolved == EAI_SYSTEM ? errno : resolved;
  return nullptr;
}

// Keystrokes and short screens should not wait for more to send.
void SendAtOnce(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

const char* LineErrorText(int error) {
  return error < 0 ? gai_strerror(error) : std::strerror(error);
}

bool ConnectTcp(const char* host, std::uint16_t port, LineEnds* ends, int* error) {
  addrinfo* found = Resolve(host, port, false, error);
  if (!found) return false;
  int fd = -1;
  // The first address that connects ends the loop, because fd is then no longer -1.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      *error = errno;
      continue;
    }
    int result = connect(fd, a->ai_addr, a->ai_addrlen);
    if (result != 0) {
      *error = errno;
      // Closed only after errno is stored, since close may overwrite it; fd back at -1 lets the
      // loop try the next address.
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  // *error now holds the failure of the last address tried. After a success it may still hold that
  // of an earlier one, so it means something only with false.
  if (fd < 0) return false;
  SendAtOnce(fd);
  ends->in_fd = ends->out_fd = fd;
  ends->in_socket = ends->out_socket = true;
  ends->modem_lines = false;
  return true;
}

int ListenTcp(const char* host, std::uint16_t port, int* error) {
  addrinfo* found = Resolve(host, port, true, error);
  if (!found) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    // Non-blocking, so that accept4 in AcceptClient returns at once when no client is waiting.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      *error = errno;
      continue;
    }
    const int on = 1;
    // Must come before bind, which otherwise can fail while connections of an earlier run linger
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      *error = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

bool AcceptClient(int* listener, LineEnds* ends) {
  // On Linux the accepted socket does not inherit the listener's O_NONBLOCK, so it starts out
  // blocking.
  const int fd = accept4(*listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  // Reached only with a client in hand: after a failed accept the listener stays open for another
  // try. The -1 keeps the owner from closing the descriptor again.
  close(*listener);
  *listener = -1;
  SendAtOnce(fd);
  ends->in_fd = ends->out_fd = fd;
  ends->in_socket = ends->out_socket = true;
  ends->modem_lines = false;
  return true;
}

}  // namespace dorvane
