// The Linux FOSSIL driver: the session of the line opened at function 04h
// (the openers are line_open.cpp's), the buffered transmit and receive
// functions, status and carrier, release, and the wait loop's two devices.
#include "dorvane/term/line_driver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dorvane/run.h"
#include "dorvane/term/serial_line.h"
#include "pc/program.h"

namespace dorvane {

namespace {

// What function 04h returns in BX: BH the revision of the interface, BL the
// highest function number the driver knows.
constexpr std::uint16_t kDriverInfo = 0x051D;

// Status bits beyond those the door tests.
constexpr std::uint16_t kStatusAlwaysSet = 0x0008;  // FOSSILs report it set in AL
constexpr std::uint16_t kReceiveTimedOut = 0x8000;  // AH bit 7: no byte came

// The program's one driver: a resident driver is one per machine.
LineDriver g_line_driver;

void FlushOpenLine() {
  g_line_driver.FlushBeforeExit();
}

// The bytes each door byte is on a CP437 caller's wire, [telnet][as glyph]:
// the byte itself, with a telnet line's 0xFF doubled; a byte of text sent
// as a glyph is never a control, the stand-in takes its place. (A UTF-8
// caller's tables are charset.h's: UTF-8 never holds 0xFF, so telnet has
// nothing to double in it.)
constexpr std::array<std::array<WireTable, 2>, 2> MakeCp437Wire() {
  std::array<std::array<WireTable, 2>, 2> tables{};
  for (int telnet = 0; telnet < 2; ++telnet) {
    for (int glyph = 0; glyph < 2; ++glyph) {
      for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        WireGlyph& wire =
            tables[static_cast<std::size_t>(telnet)][static_cast<std::size_t>(glyph)][byte];
        if (glyph != 0 && IsControlByte(byte))
          wire = WireGlyph{{kControlStandIn}, 1};
        else if (telnet != 0 && byte == kTelnetIac)
          wire = WireGlyph{{kTelnetIac, kTelnetIac}, 2};
        else
          wire = WireGlyph{{byte}, 1};
      }
    }
  }
  return tables;
}
constexpr std::array<std::array<WireTable, 2>, 2> kCp437Wire = MakeCp437Wire();

}  // namespace

LineDriver& TheLineDriver() {
  return g_line_driver;
}

// --- Opening -----------------------------------------------------------------

void LineDriver::Open(std::uint16_t port) {
  int error = 0;
  if (!OpenLine(settings_.config, port, &session_.line, &error)) {
    EndSession();
    session_.state = State::kFailed;
    session_.open_error = error;
    return;
  }
  session_.state = State::kOpen;
  if (session_.line.negotiates) QueueCharacterMode();
  session_.carrier.Open(!session_.line.ends.modem_lines ||
                        ReadDcd(session_.line.ends.in_fd) == Dcd::kUp);
  session_.last_sign_ms = pc::NowMs();
  StartDevices();
  // Registered after the descriptor modes, so it runs before they go back.
  pc::AtEnd(FlushOpenLine);
  session_.input.Configure(settings_.charset == CallerCharset::kUtf8, settings_.keys);
  ChooseHold();
  session_.utf8_out = settings_.charset == CallerCharset::kUtf8;
  ChooseWire();
  if (settings_.charset == CallerCharset::kAuto && session_.carrier.Up()) AskCharset();
}

// Having asked for character mode, the door is the side that negotiates.
void LineDriver::QueueCharacterMode() {
  session_.options.AskCharacterMode();
  session_.parser.AnswerWith(&session_.options);
}

// Where the caller's cursor stands before and after a test character tells
// a UTF-8 terminal from any other; then the cursor goes back and the test
// character is erased. A hang-up ends the wait as it ends any other.
void LineDriver::AskCharset() {
  session_.tx.Push(std::span<const char>(kCharsetQuestion));
  pc::WaitFor([this] { return session_.gone || session_.input.Reports().size() >= 2; },
              pc::NowMs() + kCharsetAnswerMs);
  if (session_.gone) return;
  const CharsetAnswer answer = JudgeCharsetAnswer(session_.input.Reports());
  session_.utf8_out = answer.charset == CallerCharset::kUtf8;
  ChooseWire();
  session_.input.SetUtf8(session_.utf8_out);
  session_.tx.Push(std::span<const char>(answer.cleanup()));
}

void LineDriver::StartDevices() {
  if (session_.devices_added) return;
  session_.devices_added = true;
  pc::AddDevice(&receive_side_);
  pc::AddDevice(&transmit_side_);
}

// --- Moving bytes ------------------------------------------------------------

void LineDriver::Fill() {
  while (!session_.gone && ReceiveRoom() > 0) {
    // The bytes are read into a stretch of their own and turned into keys
    // from there: the caller's terminal's reports never become keys.
    std::array<std::uint8_t, 512> raw;
    const std::span<std::uint8_t> space =
        std::span<std::uint8_t>(raw).first(std::min(raw.size(), ReceiveRoom()));
    const ssize_t n = session_.line.ends.in_socket
                          ? recv(session_.line.ends.in_fd, space.data(), space.size(), MSG_DONTWAIT)
                          : read(session_.line.ends.in_fd, space.data(), space.size());
    if (n == 0) return Gone();
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return EndOfRead();
      return Gone();
    }
    std::size_t kept = static_cast<std::size_t>(n);
    if (session_.line.telnet) {
      // Commands only ever shrink the input, so the data is kept in place.
      kept = 0;
      for (ssize_t i = 0; i < n; ++i) {
        std::uint8_t data = 0;
        if (session_.parser.Take(space[static_cast<std::size_t>(i)], &data)) space[kept++] = data;
      }
    }
    Deliver(space.first(kept));
    if (static_cast<std::size_t>(n) < space.size()) return EndOfRead();  // drained for now
  }
}

// A key's sequence and a terminal's report come in one read where the line
// carries writes whole (a socket, a pseudo-terminal): an ESC at the end of
// a read is the Escape key, a report begun and cut there none. A serial
// line's reads may cut them; its held input waits for its hold.
void LineDriver::EndOfRead() {
  if (session_.hold_ms != 0) return;
  CallerInput::Keys keys;
  session_.input.ReleaseSequence(keys);
  for (std::uint8_t key : keys.view()) session_.rx.Push(key);
  HoldInput();
}

// What is still held becomes keys when nothing more has come for its hold.
void LineDriver::HoldInput() {
  const pc::Ms hold = session_.hold_ms != 0 ? session_.hold_ms : CallerInput::kHoldMs;
  session_.release_held_ms = session_.input.Held() > 0 ? pc::NowMs() + hold : pc::kForever;
}

void LineDriver::ChooseHold() {
  session_.hold_ms = 0;
  if (!session_.line.serial) return;
  // Ten bits a character: a start bit, eight data bits, a stop bit.
  const std::uint32_t rate = SerialBitsPerSecond(session_.line.ends.in_fd);
  const pc::Ms characters_ms =
      rate == 0 ? 0 : (pc::Ms{kSerialHoldCharacters} * 10 * 1000 + rate - 1) / rate;
  session_.hold_ms = std::max(characters_ms, kSerialHoldFloorMs);
}

// Never more keys than bytes read and bytes held before, so they fit.
void LineDriver::Deliver(std::span<const std::uint8_t> bytes) {
  CallerInput::Keys keys;
  for (std::uint8_t byte : bytes) {
    keys.count = 0;
    session_.input.Take(byte, keys);
    for (std::uint8_t key : keys.view()) session_.rx.Push(key);
  }
  HoldInput();
}

void LineDriver::ReleaseHeldInput() {
  CallerInput::Keys keys;
  session_.input.Release(keys);
  for (std::uint8_t key : keys.view()) session_.rx.Push(key);
  session_.release_held_ms = pc::kForever;
}

std::size_t LineDriver::ReceiveRoom() const {
  const std::size_t room = session_.rx.room();
  return room - std::min(room, session_.input.Held());
}

std::size_t LineDriver::WriteSome(std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t n = session_.line.ends.out_socket
                          ? send(session_.line.ends.out_fd, bytes.data(), bytes.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(session_.line.ends.out_fd, bytes.data(), bytes.size());
    if (n > 0) {
      // With an idle limit, the system's queue for the caller is watched
      // from here on, while it holds something, against what it holds now.
      if (settings_.stall_limit_ms != 0) {
        session_.queued_for_caller = QueuedForPeer(session_.line.ends.out_fd);
        if (session_.next_queue_check_ms == pc::kForever && session_.queued_for_caller >= 0)
          session_.next_queue_check_ms = pc::NowMs() + kQueueCheckMs;
      }
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    Gone();  // EPIPE, ECONNRESET, EIO: the caller is not there any more
    return 0;
  }
}

// The screen's bytes in order; the door's telnet commands, where it
// negotiates, go ahead of them as soon as the bytes sent end on a boundary,
// so a command never cuts a sequence in two and never waits for a screen.
void LineDriver::Flush() {
  while (!session_.gone) {
    Session::Command& command = session_.command;
    if (command.sent == command.bytes.size() && session_.options.HasCommands() &&
        session_.boundary.AtBoundary()) {
      command = Session::Command{session_.options.TakeCommand(), 0};
    }
    if (command.sent < command.bytes.size()) {
      const std::size_t n = WriteSome(std::span(command.bytes).subspan(command.sent));
      if (n == 0) return;
      command.sent += n;
      continue;
    }
    if (session_.tx.empty()) return;
    auto bytes = session_.tx.Front();
    if (session_.options.HasCommands()) bytes = bytes.first(session_.boundary.ToBoundary(bytes));
    const std::size_t n = WriteSome(bytes);
    if (n == 0) return;
    if (session_.line.negotiates) session_.boundary.Sent(bytes.first(n));
    session_.tx.Drop(n);
    CallerShowedSign();  // the line took the screen's bytes
  }
}

bool LineDriver::Unsent() const {
  return !session_.tx.empty() || session_.command.sent < session_.command.bytes.size() ||
         session_.options.HasCommands();
}

void LineDriver::CallerShowedSign() {
  session_.last_sign_ms = pc::NowMs();
}

// The system's queue of bytes for the caller went down since the last look:
// the caller took some, though the door could send none (its window is
// full: a slow link, a small receive buffer).
void LineDriver::CheckQueue(pc::Ms now) {
  const long queued = QueuedForPeer(session_.line.ends.out_fd);
  if (queued < 0) {
    session_.next_queue_check_ms = pc::kForever;
    return;
  }
  if (session_.queued_for_caller >= 0 && queued < session_.queued_for_caller) CallerShowedSign();
  session_.queued_for_caller = queued;
  session_.next_queue_check_ms =
      queued > 0 || !session_.tx.empty() ? now + kQueueCheckMs : pc::kForever;
}

// A line that has gone stays gone; what was waiting to be sent goes nowhere.
void LineDriver::Gone(CarrierWatch::Loss why) {
  session_.gone = true;
  session_.tx.Clear();
  session_.carrier.See(false, why);
}

void LineDriver::ReadCarrier() {
  if (session_.gone || !session_.line.ends.modem_lines) return;
  session_.carrier.See(ReadDcd(session_.line.ends.in_fd) == Dcd::kUp);
}

// A wait for a key that is already buffered never polls the line, so a far
// end that has gone would be seen only once every key it sent before is
// read: one look without waiting tells.
void LineDriver::NoticeHangUp() {
  if (session_.gone) return;
  pollfd line{session_.line.ends.in_fd, 0, 0};
  if (poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL))) Gone();
}

void LineDriver::HangUp() {
  if (session_.state == State::kOpen) Gone();
}

// Answered after every byte sent, so kept where the byte's way can take it in.
inline std::uint16_t LineDriver::Status() {
  ReadCarrier();
  std::uint16_t status = kStatusAlwaysSet;
  if (session_.carrier.Shown()) status |= kStatusCarrier;
  if (!session_.carrier.Up()) status |= kStatusLineGone;
  if (!session_.rx.empty()) status |= kStatusReceiveReady;
  if (!session_.tx.full()) status |= kStatusTransmitRoom;
  if (session_.tx.empty()) status |= kStatusTransmitEmpty;
  return status;
}

const WireGlyph& LineDriver::Wire(std::uint8_t byte, bool as_glyph) const {
  return (*(as_glyph ? session_.glyph_wire : session_.text_wire))[byte];
}

void LineDriver::ChooseWire() {
  if (session_.utf8_out) {
    session_.text_wire = &Utf8Table(false);
    session_.glyph_wire = &Utf8Table(true);
    session_.boundary.SetUtf8(true);
    return;
  }
  session_.text_wire = &kCp437Wire[session_.line.telnet ? 1 : 0][0];
  session_.glyph_wire = &kCp437Wire[session_.line.telnet ? 1 : 0][1];
  session_.boundary.SetUtf8(false);
}

void LineDriver::Put(const WireGlyph& wire) {
  session_.tx.PushFirst(wire.bytes, wire.length);
}

// --- The functions -----------------------------------------------------------

// A byte sent is nearly every call the door makes, one per byte of its
// screens: its way through is the shortest, the other functions take the
// rest of the switch.
void LineDriver::Int14(Registers& regs) {
  const std::uint8_t function = regs.ah();
  if (session_.state == State::kOpen &&
      (function == kFossilTransmitWait || function == kFossilTransmitGlyph)) {
    TransmitWait(regs, function == kFossilTransmitGlyph);
    return;
  }
  OtherFunction(regs);
}

void LineDriver::OtherFunction(Registers& regs) {
  const std::uint8_t function = regs.ah();
  if (function == kFossilInitialise && session_.state == State::kClosed) Open(regs.dx);
  if (session_.state != State::kOpen) {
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
      if (session_.line.sets_rate) {
        SetSerialRate(session_.line.ends.out_fd, regs.al());
        ChooseHold();
      }
      regs.ax = Status();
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
    case kFossilQuietTime: {
      const pc::Ms now = pc::NowMs();
      const pc::Ms quiet = std::min<pc::Ms>(now - std::min(now, session_.last_sign_ms), 0xFFFFFFFF);
      regs.ax = static_cast<std::uint16_t>(quiet & 0xFFFF);
      regs.dx = static_cast<std::uint16_t>(quiet >> 16);
      return;
    }
    default:
      return;
  }
}

void LineDriver::TransmitWait(Registers& regs, bool as_glyph) {
  const WireGlyph& wire = Wire(regs.al(), as_glyph);
  // Room in the buffer, as nearly always: the byte goes in at once.
  if (session_.tx.room() >= wire.length && !session_.gone) {
    Put(wire);
    regs.ax = Status();
    return;
  }
  TransmitWhenRoom(regs, wire);
}

[[gnu::noinline]] void LineDriver::TransmitWhenRoom(Registers& regs, const WireGlyph& wire) {
  // Only the caller's reading makes room, so a caller who has lost carrier
  // ends the wait too, and the byte goes nowhere.
  const auto fits = [this, &wire] {
    return session_.gone || !session_.carrier.Up() || session_.tx.room() >= wire.length;
  };
  if (!fits()) Flush();
  // A caller who takes nothing for the idle limit is as gone as one who hung
  // up: nobody reads the screens, and the door must not wait for ever. The
  // limit counts from the wait's start or the caller's last sign, whichever
  // is later; a wait that reaches it while the caller took bytes meanwhile
  // goes on to the limit counted anew.
  const pc::Ms start = pc::NowMs();
  const auto stall_end = [this, start] {
    return settings_.stall_limit_ms != 0
               ? std::max(start, session_.last_sign_ms) + settings_.stall_limit_ms
               : pc::kForever;
  };
  while (!fits() && !pc::WaitFor(fits, stall_end())) {
    if (pc::NowMs() < stall_end()) continue;
    Gone(CarrierWatch::Loss::kStalled);
    Door.Session.stalled = true;
  }
  if (session_.tx.room() >= wire.length && !session_.gone) Put(wire);
  regs.ax = Status();
}

void LineDriver::ReceiveWait(Registers& regs) {
  // A key read is where the door stops drawing: what it drew goes out now,
  // even when the key is already here.
  Flush();
  if (!session_.rx.empty()) NoticeHangUp();
  pc::WaitFor([this] { return !session_.rx.empty() || !session_.carrier.Up(); });
  session_.carrier.Reported();
  regs.ax = session_.rx.empty() ? kReceiveTimedOut : session_.rx.Pop();
}

void LineDriver::WriteBlock(Registers& regs) {
  std::uint16_t taken = 0;
  if (session_.gone) {
    taken = regs.cx;  // sent into a line that is no longer there
  } else {
    if (session_.tx.room() < regs.cx) Flush();
    for (; taken < regs.cx; ++taken) {
      const WireGlyph& wire = Wire(regs.es_di[taken], false);
      if (session_.tx.room() < wire.length) break;
      Put(wire);
    }
  }
  regs.ax = taken;
}

// The door never hangs up: the line is left open for whoever started it.
void LineDriver::Release() {
  pc::WaitFor([this] { return !Unsent() || session_.gone || !session_.carrier.Up(); },
              pc::NowMs() + kReleaseFlushMs);
}

void LineDriver::FlushBeforeExit() {
  if (session_.state != State::kOpen) return;
  for (int round = 0; round < kExitFlushRounds; ++round) {
    Flush();
    if (!Unsent() || session_.gone) return;
    pollfd wait{session_.line.ends.out_fd, POLLOUT, 0};
    poll(&wait, 1, kExitFlushRoundMs);
  }
}

void LineDriver::Reset() {
  EndSession();
  settings_ = Settings{};
}

void LineDriver::EndSession() {
  if (session_.devices_added) {
    pc::RemoveDevice(&receive_side_);
    pc::RemoveDevice(&transmit_side_);
  }
  // Modes go back while the descriptor is still open.
  RestoreLineModes();
  CloseLine(session_.line);
  session_ = Session{};
}

// --- The two devices ---------------------------------------------------------

int LineDriver::ReceiveFd() const {
  return IsOpen() && !session_.gone ? session_.line.ends.in_fd : -1;
}

void LineDriver::OnReadable(short revents) {
  if (revents & POLLNVAL) return Gone();  // someone closed the descriptor
  const std::size_t keys_before = session_.rx.size();
  Fill();
  if (session_.rx.size() > keys_before) CallerShowedSign();
  // The far end has gone (the writer of a pipe, a pseudo-terminal's master,
  // the peer of a local socket), although input it sent may still be queued:
  // nobody is left to see the screens those keys would open.
  if (revents & (POLLHUP | POLLERR)) Gone();
}

pc::Ms LineDriver::ReceiveTimer() const {
  if (!IsOpen()) return pc::kForever;
  const bool reads_dcd = !session_.gone && session_.line.ends.modem_lines;
  return std::min(session_.release_held_ms, reads_dcd ? session_.next_dcd_check_ms : pc::kForever);
}

void LineDriver::OnReceiveTimer(pc::Ms now) {
  if (session_.release_held_ms <= now) ReleaseHeldInput();
  if (session_.line.ends.modem_lines && session_.next_dcd_check_ms <= now) {
    ReadCarrier();
    session_.next_dcd_check_ms = now + kDcdCheckMs;
  }
}

// The door's caller has gone: its timed waits (the farewell's) pace an
// animation nobody is left to watch, so they end at once and the door gets
// to its end within moments.
bool LineDriver::CallerLeft() const {
  return IsOpen() && session_.carrier.CallerLeft();
}

int LineDriver::TransmitFd() const {
  return IsOpen() && !session_.gone && Unsent() ? session_.line.ends.out_fd : -1;
}

void LineDriver::OnWritable(short revents) {
  if (revents & POLLNVAL) return Gone();
  Flush();
}

pc::Ms LineDriver::TransmitTimer() const {
  return IsOpen() && !session_.gone ? session_.next_queue_check_ms : pc::kForever;
}

void LineDriver::OnTransmitTimer(pc::Ms now) {
  if (session_.next_queue_check_ms <= now) CheckQueue(now);
}

short LineDriver::ReceiveSide::PollEvents() const {
  // A full buffer asks for no input, or input it cannot take would wake the
  // wait loop without end; poll reports a hang-up whatever is asked.
  return line_.ReceiveRoom() == 0 ? 0 : POLLIN;
}

short LineDriver::TransmitSide::PollEvents() const {
  return POLLOUT;
}

}  // namespace dorvane
