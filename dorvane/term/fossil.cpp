// The door's FOSSIL calls, made exactly as the driver interface has them.
#include "dorvane/term/fossil.h"

#include <algorithm>

#include "dorvane/run.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/plain_text.h"
#include "pc/program.h"
#include "pc/record_file.h"

namespace dorvane {

FossilLink Fossil;

namespace {

// A PC without FOSSIL: the BIOS serial service answers, and its port has no
// carrier, so the door runs locally and sends nothing.
class NoFossil final : public Int14Handler {
 public:
  void Int14(Registers& regs) override {
    if (regs.ah() == kFossilStatus) regs.ax = 0;
  }
};

NoFossil g_no_fossil;

Int14Handler& Handler() {
  return Fossil.handler ? *Fossil.handler : g_no_fossil;
}

// AH bit 7 from function 02h: the wait ended without a byte, as the BIOS
// reports a receive timeout; a driver does so when the line hangs up.
constexpr std::uint8_t kReceiveNoByte = 0x80;

void Call(std::uint8_t function) {
  Fossil.FossilRegisters.set_ah(function);
  Handler().Int14(Fossil.FossilRegisters);
}

// The line rates the door accepts and the AL of function 00h for each:
// bits 7 to 5 the rate, then no parity (bits 4, 3 clear), one stop bit
// (bit 2 clear), 8 data bits (bits 1, 0 set).
struct RateCode {
  std::uint16_t rate;
  std::uint8_t code;
};
constexpr RateCode kRateCodes[] = {
    {38400, 0x23},  // 001: 38400 bps, 8N1
    {19200, 0x03},  // 000: 19200 bps, 8N1
    {9600, 0xE3},   // 111: 9600 bps, 8N1
};

const RateCode* RateCodeOf(std::uint16_t rate) {
  for (const RateCode& entry : kRateCodes)
    if (entry.rate == rate) return &entry;
  return nullptr;
}

// A board file read in many blocks (a long scan of USERS.BBS) is where the
// door works longest without waiting: before each block the devices are
// looked at, so that what was drawn (">Bitte warten<") goes out to a line
// that takes it, a signal is acted on, and a caller who has hung up ends the
// door as at its next key read would, with 0. The sysop's terminal is drawn
// at the waits, as ever, not here.
void WhileReadingBoardFiles() {
  pc::PollDevices(0);
  if (Fossil.CarrierAtStart && (FossilStatus() & kStatusLineGone) != 0) pc::Terminate(0);
}

}  // namespace

void SetInt14Handler(Int14Handler* handler) {
  Fossil.handler = handler;
}

void FossilInit(std::int16_t port, std::uint16_t rate) {
  Fossil.FossilRegisters.dx = static_cast<std::uint16_t>(port);
  Fossil.FossilRegisters.bx = 0;
  Call(kFossilInitialise);
  if (Fossil.FossilRegisters.ax == kFossilSignature) {
    Fossil.FossilPort = static_cast<std::uint8_t>(port & 0xFF);
    Fossil.driver_tells_quiet_time = (Fossil.FossilRegisters.bx & 0xFF) >= kFossilQuietTime;
    const RateCode* code = RateCodeOf(rate);
    if (code == nullptr) {
      ShowMessageLine("FOSSIL-INIT-ERROR");
      pc::Terminate(0);
    }
    Fossil.FossilRegisters.set_al(code->code);
    Fossil.FossilRegisters.dx = Fossil.FossilPort;
    Call(kFossilSetRate);
  }
  Fossil.CarrierAtStart = CarrierDetect();
  pc::WhileReadingFiles(WhileReadingBoardFiles);
}

void FossilDeinit() {
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilRelease);
}

void FossilSendChar(std::uint8_t byte) {
  Fossil.FossilRegisters.set_al(byte);
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilTransmitWait);
}

void FossilSendGlyph(std::uint8_t byte) {
  Fossil.FossilRegisters.set_al(byte);
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilTransmitGlyph);
}

std::uint16_t FossilSendBlock(const std::uint8_t* buffer, std::uint16_t count) {
  Fossil.FossilRegisters.cx = count;
  Fossil.FossilRegisters.es_di = buffer;
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilWriteBlock);
  return Fossil.FossilRegisters.ax;
}

std::uint8_t FossilGetChar() {
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilReceiveWait);
  const std::uint8_t byte = Fossil.FossilRegisters.al();
  Fossil.received_nothing = (Fossil.FossilRegisters.ah() & kReceiveNoByte) != 0;
  if (!CarrierDetect() && Fossil.CarrierAtStart) pc::Terminate(0);
  return byte;
}

std::uint16_t FossilStatus() {
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilStatus);
  return Fossil.FossilRegisters.ax;
}

bool CarrierDetect() {
  return (FossilStatus() & kStatusCarrier) != 0;
}

namespace {

// When the caller last showed a sign (took a byte of the door's from the
// line, or sent one), where the driver can tell (function 1Dh); else 0.
pc::Ms LastSignOfCallerMs() {
  if (!Fossil.driver_tells_quiet_time) return 0;
  Fossil.FossilRegisters.dx = Fossil.FossilPort;
  Call(kFossilQuietTime);
  const pc::Ms quiet_ms = (pc::Ms{Fossil.FossilRegisters.dx} << 16) | Fossil.FossilRegisters.ax;
  const pc::Ms now = pc::NowMs();
  return now - std::min(now, quiet_ms);
}

// Waits until the caller's byte is there or the line has gone, both of which
// FossilGetChar then deals with, polling the driver's status as a door with
// a time limit does; throws CallerIdle when neither came by the idle limit
// or the end of the caller's time, whichever is first. The idle limit counts
// from the wait's start or the caller's last sign, whichever is later: a
// caller still reading the screen just drawn is not idle.
void WaitForCallerOrTimeUp() {
  const auto byte_or_gone = [] {
    const std::uint16_t status = FossilStatus();
    return (status & (kStatusReceiveReady | kStatusLineGone)) != 0 ||
           (status & kStatusCarrier) == 0;
  };
  const pc::Ms start = pc::NowMs();
  const auto idle_end = [start] {
    return Fossil.idle_limit_ms != 0 ? std::max(start, LastSignOfCallerMs()) + Fossil.idle_limit_ms
                                     : pc::kForever;
  };
  // A wait that ends at the limit while the caller took bytes meanwhile
  // goes on to the limit counted anew.
  for (;;) {
    if (pc::WaitFor(byte_or_gone, std::min(idle_end(), Fossil.session_end_ms))) return;
    if (pc::NowMs() >= Fossil.session_end_ms) throw CallerIdle{.time_used_up = true};
    if (pc::NowMs() >= idle_end()) throw CallerIdle{.time_used_up = false};
  }
}

}  // namespace

namespace {

// No caller on line and no terminal for the sysop's keys: the wait would
// never end. Nothing has gone wrong with a file or a setting: the door was
// started where nobody can answer it.
[[noreturn]] void EndWithoutKeys() {
  Door.Session.end = SessionEnd::kNoKeyboard;
  pc::WritePlainLine(pc::StandardStream::kError, {},
                     "dorvane: no caller on line and no terminal for the sysop's keys: nothing "
                     "could answer the menu (name the caller's line in DORVANE_LINE, or start "
                     "the door at a terminal)");
  pc::Terminate(1);
}

}  // namespace

std::uint8_t GetKey() {
  if (CarrierDetect()) {
    if (Fossil.idle_limit_ms != 0 || Fossil.session_end_ms != pc::kForever) WaitForCallerOrTimeUp();
    const std::uint8_t byte = FossilGetChar();
    // The line hung up during the wait and no byte came. Without carrier at
    // start the door goes on, now with the local keyboard.
    if (!Fossil.received_nothing) return byte;
  }
  if (!Door.LocalKeyboard) EndWithoutKeys();
  return pc::ReadKey();
}

void ResetFossil() {
  Fossil = FossilLink{};
}

}  // namespace dorvane
