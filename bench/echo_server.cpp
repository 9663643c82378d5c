// echo_server: the floor the door's replies to keys are measured against, a
// server that answers each key with the bytes the door sent for it, in one
// write, and does nothing else.
//   echo_server <port> [=<greeting file>] <key><reply file> ...
// Each argument after the port is a key's byte followed by the file that
// holds its reply ("2/tmp/reply.2"), or "=" and a file sent as the
// connection opens. Serves one connection on 127.0.0.1 and ends when it
// closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_util.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: echo_server <port> <key><reply file> ...\n");
    return 2;
  }
  std::array<std::string, 256> replies;
  std::string greeting;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2) bench::Fail("no reply file in " + arg);
    std::ifstream file(arg.substr(1), std::ios::binary);
    if (!file) bench::Fail("cannot read " + arg.substr(1));
    std::ostringstream bytes;
    bytes << file.rdbuf();
    (arg[0] == '=' ? greeting : replies[static_cast<unsigned char>(arg[0])]) = bytes.str();
  }

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0)
    bench::Fail("the echo server cannot listen");
  const int fd = accept(listener, nullptr, nullptr);
  close(listener);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!greeting.empty()) bench::Send(fd, greeting);
  unsigned char key = 0;
  while (read(fd, &key, 1) == 1)
    if (!replies[key].empty()) bench::Send(fd, replies[key]);
  return 0;
}
