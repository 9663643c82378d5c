// The FOSSIL driver of the Linux build: answers the door's interrupt 14h
// calls for one caller's line (serial device, inherited descriptor, telnet
// connection, TCP connection or stdio) with fixed receive and transmit
// buffers that move bytes whenever the door waits or reads its files, and
// the caller's charset applied between the line and those buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dorvane/term/byte_ring.h"
#include "dorvane/term/carrier.h"
#include "dorvane/term/charset.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line_config.h"
#include "dorvane/term/line_open.h"
#include "dorvane/term/telnet.h"
#include "pc/clock.h"

namespace dorvane {

class LineDriver;
// The program's one driver.
LineDriver& TheLineDriver();

class LineDriver final : public Int14Handler {
 public:
  static constexpr std::size_t kBufferBytes = 4096;
  // How long a release may spend handing over what is still buffered.
  static constexpr pc::Ms kReleaseFlushMs = 1000;
  // How often DCD is read while the door waits.
  static constexpr pc::Ms kDcdCheckMs = 100;
  // On a serial line the bytes of one key may come in several reads: held
  // input waits for the byte that decides it for this many characters'
  // time at the line's rate, and no less than the floor (a USB serial
  // adapter hands its bytes over in packets up to 16 ms apart).
  static constexpr int kSerialHoldCharacters = 4;
  static constexpr pc::Ms kSerialHoldFloorMs = 20;
  // How often, with an idle limit, the system's queue of bytes for the
  // caller is looked at while it holds some: a queue that went down since
  // is a caller still taking them.
  static constexpr pc::Ms kQueueCheckMs = 500;
  // How long the end of the program may spend on what is still buffered.
  static constexpr int kExitFlushRounds = 50;
  static constexpr int kExitFlushRoundMs = 10;

  // The line that function 04h will open.
  void Configure(const LineConfig& config) { settings_.config = config; }
  // How the caller's terminal takes its bytes; kAuto asks it at function 04h.
  void SetCallerCharset(CallerCharset charset) { settings_.charset = charset; }
  // How the caller's key sequences reach the door.
  void SetCallerKeys(CallerKeys keys) { settings_.keys = keys; }
  // How long a caller may take no byte while the door waits to send before
  // the line counts as gone (0: for ever), counted from the caller's last
  // sign. The door's idle limit.
  void SetStallLimit(pc::Ms limit_ms) { settings_.stall_limit_ms = limit_ms; }
  // Why the line went, once it has.
  CarrierWatch::Loss Loss() const { return session_.carrier.loss(); }
  void Int14(Registers& regs) override;

  // The caller has gone (SIGHUP): carrier is lost for good.
  void HangUp();
  // Function 04h found the line and answered as a driver.
  bool IsOpen() const { return session_.state == State::kOpen; }
  // Function 04h could not open the line: why (LineErrorText), else 0.
  int OpenError() const { return session_.state == State::kFailed ? session_.open_error : 0; }
  LineKind kind() const { return settings_.config.kind; }
  // The descriptor the caller's bytes come in on while the line is open,
  // else -1.
  int InFd() const { return IsOpen() ? session_.line.ends.in_fd : -1; }
  // Closes what the driver opened itself and gives every setting and the
  // session a fresh value: the driver is then as a new one.
  void Reset();
  // The same settings and the same session to the last byte: a reset driver
  // equals a new one. The settings and the session are all a driver holds
  // besides its two devices, which hold only its address.
  bool operator==(const LineDriver& other) const {
    return settings_ == other.settings_ && session_ == other.session_;
  }

  // Like a resident driver's buffer, which goes on sending after the door
  // has ended: a restore step of the program hands over what is left, for
  // a bounded moment (async-signal-safe: poll and write only).
  void FlushBeforeExit();

  std::size_t ReceiveBuffered() const { return session_.rx.size(); }
  std::size_t TransmitBuffered() const { return session_.tx.size(); }

 private:
  enum class State : std::uint8_t { kClosed, kOpen, kFailed };

  // The two halves are separate devices, since stdio reads one descriptor and
  // writes another, and the wait loop polls one descriptor per device. Each
  // hands the wait loop's calls to the driver.
  class ReceiveSide final : public pc::Device {
   public:
    explicit ReceiveSide(LineDriver& line) : line_(line) {}
    int PollFd() const override { return line_.ReceiveFd(); }
    short PollEvents() const override;
    void OnPoll(short revents) override { line_.OnReadable(revents); }
    pc::Ms NextTimer() const override { return line_.ReceiveTimer(); }
    void OnTimer(pc::Ms now) override { line_.OnReceiveTimer(now); }
    bool EndsTimedWaits() const override { return line_.CallerLeft(); }

   private:
    LineDriver& line_;
  };
  class TransmitSide final : public pc::Device {
   public:
    explicit TransmitSide(LineDriver& line) : line_(line) {}
    int PollFd() const override { return line_.TransmitFd(); }
    short PollEvents() const override;
    void OnPoll(short revents) override { line_.OnWritable(revents); }
    void BeforeWait() override {
      if (line_.IsOpen()) line_.Flush();
    }
    pc::Ms NextTimer() const override { return line_.TransmitTimer(); }
    void OnTimer(pc::Ms now) override { line_.OnTransmitTimer(now); }

   private:
    LineDriver& line_;
  };

  // Function 04h: the line opened (OpenLine, line_open.h) and readied for
  // the caller, or the reason it could not be.
  void Open(std::uint16_t port);
  // Closes what the driver opened itself and ends the session; the settings
  // stay.
  void EndSession();
  // Where the door negotiates, the options it asks for go out first, and
  // the client's requests are answered from here on.
  void QueueCharacterMode();
  void AskCharset();
  void StartDevices();

  // What the devices do for the wait loop.
  int ReceiveFd() const;
  void OnReadable(short revents);
  pc::Ms ReceiveTimer() const;
  void OnReceiveTimer(pc::Ms now);
  bool CallerLeft() const;
  int TransmitFd() const;
  void OnWritable(short revents);
  pc::Ms TransmitTimer() const;
  void OnTransmitTimer(pc::Ms now);

  void Fill();
  void Deliver(std::span<const std::uint8_t> bytes);
  void ReleaseHeldInput();
  // The end of a read: where a key's bytes come in one read, what is held
  // is handed on now, but a character begun.
  void EndOfRead();
  void HoldInput();
  // How long held input waits on this line (0: not past the end of a read).
  void ChooseHold();
  // What a read may bring in: the free space less what the caller's input
  // holds back, which may yet turn into keys.
  std::size_t ReceiveRoom() const;
  // Writes what the line takes now of bytes: the count, 0 when it takes
  // none (or has gone).
  std::size_t WriteSome(std::span<const std::uint8_t> bytes);
  void Flush();
  // Something waits to be sent: the screen's bytes or a telnet command.
  bool Unsent() const;
  // The caller took bytes of the door's or sent keys: the idle limit counts
  // from now.
  void CallerShowedSign();
  void CheckQueue(pc::Ms now);
  void Gone(CarrierWatch::Loss why = CarrierWatch::Loss::kHungUp);
  void NoticeHangUp();
  void ReadCarrier();
  std::uint16_t Status();
  // The bytes a door byte is on the wire, from the tables the session's
  // charset and telnet choose (ChooseWire, at the opening and the answer to
  // the charset question).
  const WireGlyph& Wire(std::uint8_t byte, bool as_glyph) const;
  void ChooseWire();
  void Put(const WireGlyph& wire);

  // Every other function, and the opening of the line.
  void OtherFunction(Registers& regs);
  void TransmitWait(Registers& regs, bool as_glyph);
  // A byte for a buffer without room for it: the wait until the caller has
  // read enough, has gone or has stalled.
  void TransmitWhenRoom(Registers& regs, const WireGlyph& wire);
  void ReceiveWait(Registers& regs);
  void WriteBlock(Registers& regs);
  void Release();

  // What the program set before the line opens; Reset gives a fresh one.
  struct Settings {
    LineConfig config{};
    CallerCharset charset = CallerCharset::kCp437;
    CallerKeys keys = CallerKeys::kBytes;
    pc::Ms stall_limit_ms = 0;
    bool operator==(const Settings&) const = default;
  };
  // Everything of one opening of the line; ending it gives a fresh one.
  struct Session {
    State state = State::kClosed;
    int open_error = 0;  // kFailed: why the opening failed
    OpenedLine line{};
    bool devices_added = false;
    bool gone = false;  // end of input, a write error, SIGHUP, a stall: for good
    CarrierWatch carrier{};
    pc::Ms next_dcd_check_ms = 0;
    TelnetParser parser{};
    // Where the door negotiates (telnet-negotiate:, listen:): its options,
    // the command going out, and where a next one may cut in.
    TelnetOptions options{};
    struct Command {
      std::array<std::uint8_t, 3> bytes{};
      std::size_t sent = 3;
      bool operator==(const Command&) const = default;
    };
    Command command{};
    SendBoundary boundary{};
    CallerInput input{};
    bool utf8_out = false;                  // the door's bytes go out as UTF-8
    const WireTable* text_wire = nullptr;   // what a byte of the door is on the wire
    const WireTable* glyph_wire = nullptr;  // ... and a byte of a board's text
    pc::Ms release_held_ms = pc::kForever;  // when held input becomes keys
    // How long held input waits for more: 0 on a socket, a pseudo-terminal
    // or a pipe, where a key or a report comes whole in one read and what
    // is held at its end is handed on then (a UTF-8 character begun waits
    // CallerInput::kHoldMs); a few characters' time on a serial line.
    pc::Ms hold_ms = 0;
    // The caller's last sign: a byte of the door's taken, a key sent, as far
    // as the line tells; and the system's queue for the caller as last seen
    // (-1: not known), looked at again at next_queue_check_ms.
    pc::Ms last_sign_ms = 0;
    long queued_for_caller = -1;
    pc::Ms next_queue_check_ms = pc::kForever;
    ByteRing<kBufferBytes> rx{};
    ByteRing<kBufferBytes> tx{};
    bool operator==(const Session&) const = default;
  };
  Settings settings_{};
  Session session_{};
  ReceiveSide receive_side_{*this};
  TransmitSide transmit_side_{*this};
};

}  // namespace dorvane
