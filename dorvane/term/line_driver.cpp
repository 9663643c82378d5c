// The Linux FOSSIL driver: opening the configured line at function 04h, the
// buffered transmit and receive functions, status and carrier, release.
#include "dorvane/term/line_driver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvane/term/serial_line.h"
#include "dorvane/term/socket_line.h"
#include "dorvane/term/stdio_line.h"
#include "pc/keyboard.h"
#include "pc/program.h"

namespace dorvane {

namespace {

// What function 04h returns in BX: BH the revision of the interface, BL the
// highest function number the driver knows.
constexpr std::uint16_t kDriverInfo = 0x051B;

// Status bits beyond those the door tests.
constexpr std::uint16_t kStatusAlwaysSet = 0x0008;  // FOSSILs report it set in AL
constexpr std::uint16_t kReceiveTimedOut = 0x8000;  // AH bit 7: no byte came

// The line that is open, for the restore step at the program's end.
LineDriver* g_open_line = nullptr;
bool g_exit_flush_registered = false;

void FlushOpenLine() {
  if (g_open_line) g_open_line->FlushBeforeExit();
}

// A C string of a text, for the system calls.
struct CText {
  char bytes[Text::kCapacity + 1] = {};
  explicit CText(std::string_view text) { text.copy(bytes, Text::kCapacity); }
};

}  // namespace

void LineDriver::Configure(const LineConfig& config) {
  config_ = config;
}

// --- Opening -----------------------------------------------------------------

bool LineDriver::Open(std::uint16_t port) {
  switch (config_.kind) {
    case LineKind::kPortDevice: {
      char path[32];
      std::snprintf(path, sizeof path, "/dev/ttyS%u", static_cast<unsigned>(port));
      return OpenSerial(path);
    }
    case LineKind::kSerial:
      return OpenSerial(CText(config_.path).bytes);
    case LineKind::kFd:
      return OpenInherited(config_.fd);
    case LineKind::kTelnet:
      telnet_ = true;
      return OpenInherited(config_.fd);
    case LineKind::kTcp:
      owns_fd_ = true;
      return ConnectTcp(CText(config_.host).bytes, config_.port, &ends_);
    case LineKind::kStdio:
      return OpenStdio(&ends_);
    case LineKind::kListen:
      return WaitForClient();
    case LineKind::kNone:
      return false;
  }
  return false;
}

bool LineDriver::OpenSerial(const char* path) {
  if (!OpenSerialDevice(path, &ends_)) return false;
  serial_ = true;
  owns_fd_ = true;
  return true;
}

bool LineDriver::OpenInherited(int fd) {
  ends_.in_fd = ends_.out_fd = fd;
  ends_.in_socket = ends_.out_socket = IsSocket(fd);
  ends_.modem_lines = false;
  return ends_.in_socket || SetNonBlockingForRun(fd);
}

bool LineDriver::WaitForClient() {
  listener_ = ListenTcp(CText(config_.host).bytes, config_.port);
  if (listener_ < 0) return false;
  owns_fd_ = true;
  state_ = State::kListening;
  StartDevices();
  // The receive side accepts the client; Ctrl-Break at the console ends the
  // wait as it ends any wait for a key.
  pc::WaitFor([this] {
    pc::CheckBreak();
    return listener_ < 0;
  });
  if (ends_.in_fd < 0) return false;
  telnet_ = true;
  for (std::uint8_t byte : kTelnetCharacterMode) tx_.Push(byte);
  return true;
}

void LineDriver::StartDevices() {
  if (devices_added_) return;
  devices_added_ = true;
  pc::AddDevice(&receive_side_);
  pc::AddDevice(&transmit_side_);
}

// --- Moving bytes ------------------------------------------------------------

void LineDriver::Fill() {
  while (!gone_ && !rx_.full()) {
    const auto space = rx_.Back();
    const ssize_t n = ends_.in_socket ? recv(ends_.in_fd, space.data(), space.size(), MSG_DONTWAIT)
                                      : read(ends_.in_fd, space.data(), space.size());
    if (n == 0) return Gone();
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return Gone();
    }
    std::size_t kept = static_cast<std::size_t>(n);
    if (telnet_) {
      // Commands only ever shrink the input, so the data is kept in place.
      kept = 0;
      for (ssize_t i = 0; i < n; ++i) {
        std::uint8_t data = 0;
        if (parser_.Take(space[static_cast<std::size_t>(i)], &data)) space[kept++] = data;
      }
    }
    rx_.Commit(kept);
    if (static_cast<std::size_t>(n) < space.size()) return;  // drained for now
  }
}

void LineDriver::Flush() {
  while (!gone_ && !tx_.empty()) {
    const auto bytes = tx_.Front();
    const ssize_t n = ends_.out_socket ? send(ends_.out_fd, bytes.data(), bytes.size(),
                                              MSG_DONTWAIT | MSG_NOSIGNAL)
                                       : write(ends_.out_fd, bytes.data(), bytes.size());
    if (n > 0) {
      tx_.Drop(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return;
    return Gone();  // EPIPE, ECONNRESET, EIO: the caller is not there any more
  }
}

// A line that has gone stays gone; what was waiting to be sent goes nowhere.
void LineDriver::Gone() {
  gone_ = true;
  tx_.Clear();
  SetCarrier(false);
}

void LineDriver::SetCarrier(bool up) {
  if (up_ && !up) loss_unreported_ = true;
  if (up) loss_unreported_ = false;
  up_ = up;
}

void LineDriver::ReadCarrier() {
  if (gone_ || !ends_.modem_lines) return;
  SetCarrier(ReadDcd(ends_.in_fd) == Dcd::kUp);
}

void LineDriver::HangUp() {
  if (state_ == State::kOpen) Gone();
}

std::uint16_t LineDriver::Status() {
  ReadCarrier();
  std::uint16_t status = kStatusAlwaysSet;
  if (Carrier()) status |= kStatusCarrier;
  if (!rx_.empty()) status |= kStatusReceiveReady;
  if (!tx_.full()) status |= kStatusTransmitRoom;
  if (tx_.empty()) status |= kStatusTransmitEmpty;
  return status;
}

std::size_t LineDriver::WireBytes(std::uint8_t byte) const {
  return telnet_ && byte == kTelnetIac ? 2 : 1;
}

void LineDriver::Put(std::uint8_t byte) {
  if (WireBytes(byte) == 2) tx_.Push(kTelnetIac);
  tx_.Push(byte);
}

// --- The functions -----------------------------------------------------------

void LineDriver::Int14(Registers& regs) {
  const std::uint8_t function = regs.ah();
  if (function == kFossilInitialise && state_ == State::kClosed) {
    if (Open(regs.dx)) {
      state_ = State::kOpen;
      up_ = !ends_.modem_lines || ReadDcd(ends_.in_fd) == Dcd::kUp;
      StartDevices();
      // Registered after the descriptor modes, so it runs before they go back.
      g_open_line = this;
      if (!g_exit_flush_registered) {
        g_exit_flush_registered = true;
        pc::AtEnd(FlushOpenLine);
      }
    } else {
      Reset();
      state_ = State::kFailed;
    }
  }
  if (state_ != State::kOpen) {
    // No driver: the PC's own serial service, with no carrier on its port.
    if (function == kFossilStatus) regs.ax = 0;
    return;
  }
  switch (function) {
    case kFossilInitialise:
      regs.ax = kFossilSignature;
      regs.bx = kDriverInfo;
      return;
    case kFossilSetRate:
      if (serial_) SetSerialRate(ends_.out_fd, regs.al());
      regs.ax = Status();
      return;
    case kFossilTransmitWait:
      TransmitWait(regs);
      return;
    case kFossilReceiveWait:
      ReceiveWait(regs);
      return;
    case kFossilStatus:
      regs.ax = Status();
      return;
    case kFossilRelease:
      Release();
      return;
    case kFossilWriteBlock:
      WriteBlock(regs);
      return;
    default:
      return;
  }
}

void LineDriver::TransmitWait(Registers& regs) {
  const std::uint8_t byte = regs.al();
  const auto fits = [this, byte] { return gone_ || tx_.room() >= WireBytes(byte); };
  if (!fits()) Flush();
  if (!fits()) pc::WaitFor(fits);
  if (!gone_) Put(byte);
  regs.ax = Status();
}

void LineDriver::ReceiveWait(Registers& regs) {
  // A key read is where the door stops drawing: what it drew goes out now,
  // even when the key is already here.
  Flush();
  pc::WaitFor([this] { return !rx_.empty() || !up_; });
  // From here on the status tells the truth about a lost carrier.
  loss_unreported_ = false;
  regs.ax = rx_.empty() ? kReceiveTimedOut : rx_.Pop();
}

void LineDriver::WriteBlock(Registers& regs) {
  std::uint16_t taken = 0;
  if (gone_) {
    taken = regs.cx;  // sent into a line that is no longer there
  } else {
    if (tx_.room() < regs.cx) Flush();
    while (taken < regs.cx && tx_.room() >= WireBytes(regs.es_di[taken])) Put(regs.es_di[taken++]);
  }
  regs.ax = taken;
}

// The door never hangs up: the line is left open for whoever started it.
void LineDriver::Release() {
  pc::WaitFor([this] { return tx_.empty() || gone_; }, pc::NowMs() + kReleaseFlushMs);
}

void LineDriver::FlushBeforeExit() {
  if (state_ != State::kOpen) return;
  for (int round = 0; round < kExitFlushRounds; ++round) {
    Flush();
    if (tx_.empty() || gone_) return;
    pollfd wait{ends_.out_fd, POLLOUT, 0};
    poll(&wait, 1, kExitFlushRoundMs);
  }
}

void LineDriver::Reset() {
  if (g_open_line == this) g_open_line = nullptr;
  if (devices_added_) {
    pc::RemoveDevice(&receive_side_);
    pc::RemoveDevice(&transmit_side_);
  }
  // Modes go back while the descriptor is still open.
  RestoreLineModes();
  if (listener_ >= 0) close(listener_);
  if (owns_fd_ && ends_.in_fd >= 0) close(ends_.in_fd);
  const LineConfig config = config_;
  state_ = State::kClosed;
  ends_ = LineEnds{};
  listener_ = -1;
  serial_ = telnet_ = owns_fd_ = devices_added_ = false;
  gone_ = up_ = loss_unreported_ = false;
  next_dcd_check_ms_ = 0;
  parser_.Reset();
  rx_.Clear();
  tx_.Clear();
  config_ = config;
}

// --- The two devices ---------------------------------------------------------

int LineDriver::ReceiveSide::PollFd() const {
  if (line_.state_ == State::kListening) return line_.listener_;
  // A full buffer is not polled, or a hang-up the driver cannot read yet
  // would wake the wait loop without end.
  if (line_.state_ != State::kOpen || line_.gone_ || line_.rx_.full()) return -1;
  return line_.ends_.in_fd;
}

short LineDriver::ReceiveSide::PollEvents() const {
  return POLLIN;
}

void LineDriver::ReceiveSide::OnPoll(short revents) {
  if (line_.state_ == State::kListening) {
    if (!AcceptClient(&line_.listener_, &line_.ends_) && (revents & (POLLERR | POLLNVAL))) {
      close(line_.listener_);
      line_.listener_ = -1;
    }
    return;
  }
  if (revents & POLLNVAL) return line_.Gone();  // someone closed the descriptor
  line_.Fill();
}

pc::Ms LineDriver::ReceiveSide::NextTimer() const {
  if (line_.state_ != State::kOpen || line_.gone_ || !line_.ends_.modem_lines) return pc::kForever;
  return line_.next_dcd_check_ms_;
}

void LineDriver::ReceiveSide::OnTimer(pc::Ms now) {
  line_.ReadCarrier();
  line_.next_dcd_check_ms_ = now + kDcdCheckMs;
}

int LineDriver::TransmitSide::PollFd() const {
  if (line_.state_ != State::kOpen || line_.gone_ || line_.tx_.empty()) return -1;
  return line_.ends_.out_fd;
}

short LineDriver::TransmitSide::PollEvents() const {
  return POLLOUT;
}

void LineDriver::TransmitSide::OnPoll(short revents) {
  if (revents & POLLNVAL) return line_.Gone();
  line_.Flush();
}

void LineDriver::TransmitSide::BeforeWait() {
  if (line_.state_ == State::kOpen) line_.Flush();
}

}  // namespace dorvane
