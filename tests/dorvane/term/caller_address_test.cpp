// The caller's address for the session log: a TCP socket's far end (IPv4,
// IPv6, IPv4 taken by an IPv6 socket), none for a local socket, and sshd's
// SSH_CONNECTION only where the line is the terminal SSH_TTY names.
#include "dorvane/term/caller_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace dorvane {
namespace {

TEST(CallerAddress, SshConnectionsClientOnly) {
  struct Case {
    const char* value;
    std::string address;
  };
  const Case cases[] = {
      {"203.0.113.7 50412 192.0.2.1 22", "203.0.113.7:50412"},
      {"2001:db8::7 50412 2001:db8::1 22", "[2001:db8::7]:50412"},
      {"::ffff:203.0.113.7 50412 ::1 22", "203.0.113.7:50412"},
      {"203.0.113.7 0 192.0.2.1 22", ""},
      {"203.0.113.7 99999 192.0.2.1 22", ""},
      {"evil\x1b]0;x\x07 50412 192.0.2.1 22", ""},
      {"203.0.113.7", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(std::string(AddressOfSshConnection(c.value).view()), c.address);
  }
}

TEST(CallerAddress, TheSocketsFarEndComesFirst) {
  setenv("SSH_CONNECTION", "198.51.100.9 4000 192.0.2.1 22", 1);
  // A TCP connection on loopback, as a socket unit hands it over.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int served = accept(listener, nullptr, nullptr);
  sockaddr_in client_address{};
  length = sizeof client_address;
  getsockname(client, reinterpret_cast<sockaddr*>(&client_address), &length);
  EXPECT_EQ(std::string(CallerAddressOf(served).view()),
            "127.0.0.1:" + std::to_string(ntohs(client_address.sin_port)));
  // A local socket has no address: SSH_CONNECTION does not stand in for it.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_EQ(std::string(CallerAddressOf(pair[0]).view()), "");
  for (int fd : {listener, client, served, pair[0], pair[1]}) close(fd);
  unsetenv("SSH_CONNECTION");
}

TEST(CallerAddress, OnlyTheTerminalOfTheSshSessionIsTheSshClients) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string name = ttyname(slave);
  setenv("SSH_CONNECTION", "203.0.113.7 50412 192.0.2.1 22", 1);
  setenv("SSH_TTY", name.c_str(), 1);
  EXPECT_EQ(std::string(CallerAddressOf(slave).view()), "203.0.113.7:50412");
  setenv("SSH_TTY", "/dev/pts/999", 1);  // the sysop's own session's terminal
  EXPECT_EQ(std::string(CallerAddressOf(slave).view()), "");
  unsetenv("SSH_TTY");
  EXPECT_EQ(std::string(CallerAddressOf(slave).view()), "");
  unsetenv("SSH_CONNECTION");
  close(master);
  close(slave);
}

}  // namespace
}  // namespace dorvane
