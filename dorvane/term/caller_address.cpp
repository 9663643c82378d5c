// The caller's address from the socket (getpeername) or from sshd's
// SSH_CONNECTION and SSH_TTY for the terminal it gave the session.
#include "dorvane/term/caller_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/environment.h"

namespace dorvane {

namespace {

CallerAddress Joined(const char* host, bool v6, unsigned port) {
  std::array<char, 80> text{};
  std::snprintf(text.data(), text.size(), v6 ? "[%s]:%u" : "%s:%u", host, port);
  return CallerAddress(std::string_view(text.data()));
}

CallerAddress OfSocketAddress(const sockaddr_storage& address) {
  std::array<char, INET6_ADDRSTRLEN> host{};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (inet_ntop(AF_INET, &v4.sin_addr, host.data(), host.size()) == nullptr) return {};
    return Joined(host.data(), false, ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    const unsigned port = ntohs(v6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, &v6.sin6_addr.s6_addr[12], sizeof v4);
      if (inet_ntop(AF_INET, &v4, host.data(), host.size()) == nullptr) return {};
      return Joined(host.data(), false, port);
    }
    if (inet_ntop(AF_INET6, &v6.sin6_addr, host.data(), host.size()) == nullptr) return {};
    return Joined(host.data(), true, port);
  }
  return {};  // a local socket has no address of a caller's
}

}  // namespace

CallerAddress AddressOfSshConnection(std::string_view value) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank >= INET6_ADDRSTRLEN) return {};
  std::array<char, INET6_ADDRSTRLEN> host{};
  value.copy(host.data(), blank);
  const std::string_view rest = value.substr(blank + 1);
  const std::string_view port = rest.substr(0, rest.find(' '));
  unsigned number = 0;
  if (port.empty() || port.size() > 5) return {};
  for (char ch : port) {
    if (ch < '0' || ch > '9') return {};
    number = number * 10 + static_cast<unsigned>(ch - '0');
  }
  if (number == 0 || number > 65535) return {};
  // Only an address that is one goes into the log, in its own form again.
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (inet_pton(AF_INET, host.data(), &v4.sin_addr) == 1) {
    address.ss_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(number));
  } else if (inet_pton(AF_INET6, host.data(), &v6.sin6_addr) == 1) {
    address.ss_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(number));
  } else {
    return {};
  }
  return OfSocketAddress(address);
}

CallerAddress CallerAddressOf(int line_fd) {
  if (line_fd < 0) return {};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(line_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    return OfSocketAddress(address);
  if (errno != ENOTSOCK || isatty(line_fd) != 1) return {};
  // sshd names the terminal it gave the session in SSH_TTY: only that
  // terminal is the SSH client's line.
  std::array<char, 128> name{};
  const std::string_view ssh_tty = pc::GetEnv("SSH_TTY");
  if (ssh_tty.empty() || ttyname_r(line_fd, name.data(), name.size()) != 0 ||
      ssh_tty != std::string_view(name.data()))
    return {};
  return AddressOfSshConnection(pc::GetEnv("SSH_CONNECTION"));
}

}  // namespace dorvane
