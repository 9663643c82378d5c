// The door's FOSSIL calls, made exactly as the driver interface has them.
#include "dorvane/term/fossil.h"

#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"

namespace dorvane {

std::uint8_t FossilPort = 0;
bool CarrierAtStart = false;
Registers FossilRegisters{};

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
Int14Handler* g_handler = &g_no_fossil;

// AH bit 7 from function 02h: the wait ended without a byte, as the BIOS
// reports a receive timeout; a driver does so when the line hangs up.
constexpr std::uint8_t kReceiveNoByte = 0x80;
bool g_received_nothing = false;

void Call(std::uint8_t function) {
  FossilRegisters.set_ah(function);
  g_handler->Int14(FossilRegisters);
}

std::uint8_t RateCode(std::uint16_t rate, bool& known) {
  known = true;
  switch (rate) {
    case 38400:
      return 0x23;
    case 19200:
      return 0x03;
    case 9600:
      return 0xE3;
    default:
      known = false;
      return 0;
  }
}

}  // namespace

void SetInt14Handler(Int14Handler* handler) {
  g_handler = handler ? handler : &g_no_fossil;
}
Int14Handler& Int14() {
  return *g_handler;
}

void FossilInit(std::int16_t port, std::uint16_t rate) {
  FossilRegisters.dx = static_cast<std::uint16_t>(port);
  FossilRegisters.bx = 0;
  Call(kFossilInitialise);
  if (FossilRegisters.ax == kFossilSignature) {
    FossilPort = static_cast<std::uint8_t>(port & 0xFF);
    bool known = false;
    const std::uint8_t code = RateCode(rate, known);
    if (!known) {
      pc::WriteLn("FOSSIL-INIT-ERROR");
      pc::Terminate(0);
    }
    FossilRegisters.set_al(code);
    FossilRegisters.dx = FossilPort;
    Call(kFossilSetRate);
  }
  CarrierAtStart = CarrierDetect();
}

void FossilDeinit() {
  FossilRegisters.dx = FossilPort;
  Call(kFossilRelease);
}

void FossilSendChar(std::uint8_t byte) {
  FossilRegisters.set_al(byte);
  FossilRegisters.dx = FossilPort;
  Call(kFossilTransmitWait);
}

std::uint16_t FossilSendBlock(const std::uint8_t* buffer, std::uint16_t count) {
  FossilRegisters.cx = count;
  FossilRegisters.es_di = buffer;
  FossilRegisters.dx = FossilPort;
  Call(kFossilWriteBlock);
  return FossilRegisters.ax;
}

std::uint8_t FossilGetChar() {
  FossilRegisters.dx = FossilPort;
  Call(kFossilReceiveWait);
  const std::uint8_t byte = FossilRegisters.al();
  g_received_nothing = (FossilRegisters.ah() & kReceiveNoByte) != 0;
  if (!CarrierDetect() && CarrierAtStart) pc::Terminate(0);
  return byte;
}

std::uint16_t FossilStatus() {
  FossilRegisters.dx = FossilPort;
  Call(kFossilStatus);
  return FossilRegisters.ax;
}

bool CarrierDetect() {
  return (FossilStatus() & kStatusCarrier) != 0;
}

std::uint8_t GetKey() {
  if (CarrierDetect()) {
    const std::uint8_t byte = FossilGetChar();
    // The line hung up during the wait and no byte came. Without carrier at
    // start the door goes on, now with the local keyboard.
    if (!g_received_nothing) return byte;
  }
  return pc::ReadKey();
}

void ResetFossil() {
  FossilPort = 0;
  CarrierAtStart = false;
  FossilRegisters = Registers{};
  g_received_nothing = false;
  g_handler = &g_no_fossil;
}

}  // namespace dorvane
