// The openers of the caller's line, one a form: a serial device (by the
// port's number or by its path), a descriptor handed over (as it is, as
// telnet, or as telnet the door negotiates), a TCP connection, standard
// input and output, one telnet client waited for, and a drop file's serial
// handle.
#include "dorvane/term/line_open.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dorvane/term/serial_line.h"
#include "dorvane/term/socket_line.h"
#include "dorvane/term/stdio_line.h"
#include "dorvane/text.h"
#include "pc/clock.h"
#include "pc/local_text.h"

namespace dorvane {

namespace {

// A C string of a text, for the system calls.
struct CText {
  char bytes[Text::kCapacity + 1] = {};
  explicit CText(std::string_view text) { text.copy(bytes, Text::kCapacity); }
};

bool OpenSerial(const char* path, OpenedLine* line, int* error) {
  if (!OpenSerialDevice(path, &line->ends)) {
    *error = errno;
    return false;
  }
  line->owns_fd = line->sets_rate = line->serial = true;
  return true;
}

// The port's device, as a FOSSIL driver finds the port function 04h names.
bool OpenPortDevice(std::uint16_t port, OpenedLine* line, int* error) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/ttyS%u", static_cast<unsigned>(port));
  return OpenSerial(path, line, error);
}

// A descriptor the BBS handed over: a socket is used as it is (its flags
// are the BBS's too), anything else is made non-blocking for the run.
bool OpenInherited(int fd, OpenedLine* line) {
  line->ends.in_fd = line->ends.out_fd = fd;
  line->ends.in_socket = line->ends.out_socket = IsSocket(fd);
  line->ends.modem_lines = false;
  if (line->ends.in_socket) SendAtOnceForRun(fd);
  return line->ends.in_socket || SetNonBlockingForRun(fd);
}

// A telnet connection handed over. Where the door negotiates itself, it asks
// for character mode: a telnet client that connects to a port other than 23
// starts in line mode with its own echo, and a single key would only leave
// it with Enter.
bool OpenTelnet(int fd, bool negotiates, OpenedLine* line) {
  line->telnet = true;
  if (!OpenInherited(fd, line)) return false;
  line->negotiates = negotiates;
  return true;
}

bool OpenTcp(const LineConfig& config, OpenedLine* line, int* error) {
  line->owns_fd = true;
  return ConnectTcp(CText(config.host).bytes, config.port, &line->ends, error);
}

// The wait for one client on the listening socket, as a device of the wait
// loop of its own for as long as the wait lasts; the socket is closed once
// a client is taken, or when the wait ends without one.
class ClientWait final : public pc::Device {
 public:
  ClientWait(int listener, LineEnds* ends) : listener_(listener), ends_(ends) {
    pc::AddDevice(this);
  }
  ClientWait(const ClientWait&) = delete;
  ClientWait& operator=(const ClientWait&) = delete;
  ~ClientWait() override {
    pc::RemoveDevice(this);
    if (listener_ >= 0) close(listener_);
  }
  int PollFd() const override { return listener_; }
  short PollEvents() const override { return POLLIN; }
  void OnPoll(short revents) override {
    if (!AcceptClient(&listener_, ends_) && (revents & (POLLERR | POLLNVAL))) {
      close(listener_);
      listener_ = -1;
    }
  }
  bool Over() const { return listener_ < 0; }

 private:
  int listener_;
  LineEnds* ends_;
};

// One telnet client on host:port, for trying the door with any telnet
// client: the door negotiates character mode with it. Ctrl-Break at the
// console ends the wait as it ends any wait for a key.
bool OpenListen(const LineConfig& config, OpenedLine* line, int* error) {
  const int listener = ListenTcp(CText(config.host).bytes, config.port, error);
  if (listener < 0) return false;
  {
    ClientWait wait(listener, &line->ends);
    pc::WaitFor([&wait] {
      pc::CheckBreak();
      return wait.Over();
    });
  }
  if (line->ends.in_fd < 0) {
    if (*error == 0) *error = ECONNABORTED;
    return false;
  }
  line->owns_fd = line->telnet = line->negotiates = true;
  return true;
}

// A serial port the board opened and handed over by a drop file: its rate
// is the board's.
bool OpenSerialHandle(int fd, OpenedLine* line) {
  line->serial = true;
  return UseSerialHandle(fd, &line->ends);
}

bool OpenForm(const LineConfig& config, std::uint16_t port, OpenedLine* line, int* error) {
  switch (config.kind) {
    case LineKind::kPortDevice:
      return OpenPortDevice(port, line, error);
    case LineKind::kSerial:
      return OpenSerial(CText(config.path).bytes, line, error);
    case LineKind::kFd:
      return OpenInherited(config.fd, line);
    case LineKind::kTelnet:
      return OpenTelnet(config.fd, false, line);
    case LineKind::kTelnetNegotiate:
      return OpenTelnet(config.fd, true, line);
    case LineKind::kTcp:
      return OpenTcp(config, line, error);
    case LineKind::kStdio:
      return OpenStdio(&line->ends);
    case LineKind::kListen:
      return OpenListen(config, line, error);
    case LineKind::kSerialHandle:
      return OpenSerialHandle(config.fd, line);
    case LineKind::kDoor32:  // read into one of the others at set-up
    case LineKind::kNone:
      return false;
  }
  return false;
}

}  // namespace

bool OpenLine(const LineConfig& config, std::uint16_t port, OpenedLine* line, int* error) {
  *error = 0;
  if (OpenForm(config, port, line, error)) return true;
  // An opener that gives no reason of its own failed in a system call.
  if (*error == 0) *error = errno != 0 ? errno : EIO;
  return false;
}

void CloseLine(const OpenedLine& line) {
  if (line.owns_fd && line.ends.in_fd >= 0) close(line.ends.in_fd);
}

}  // namespace dorvane
