// The door's FOSSIL calls against a recording driver: the registers of each
// call, FossilInit with and without a driver, the init error, and where
// GetKey takes its keys from as the carrier comes and goes.
#include "dorvane/term/fossil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dorvane/door.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "pc/text_screen.h"
#include "support/case_table.h"
#include "support/fake_line.h"

namespace dorvane {
namespace {

using testing_support::FakeLine;

// Base for every suite in this file. The clock and the line are members, and the PC and the door
// get pointers to them; TearDown resets both while the members still exist, since gtest runs it
// before the fixture is destroyed.
class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come first, so that the clock and the handler put in place below them are what
    // the test runs with.
    pc::ResetPc();
    ResetDoor();
    pc::UseClock(&clock);
    pc::InitLocalText();
    line = FakeLine{};
    SetInt14Handler(&line);
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
  }
  // The functions called since the start, in order.
  std::vector<int> Functions() const {
    std::vector<int> functions;
    for (const FakeLine::Call& call : line.calls) functions.push_back(call.function);
    return functions;
  }
  // The carrier has to be set before FossilInit, whose 03h call decides CarrierAtStart. The calls
  // made by init are then dropped, so Functions() and CountCalls() show only what the test itself
  // causes.
  void StartWithCarrier(bool carrier) {
    line.carrier = carrier;
    FossilInit(0, 38400);
    line.calls.clear();
  }
  pc::VirtualClock clock;
  FakeLine line;
};

struct InitCase {
  const char* name;
  bool answers;
  std::int16_t port;
  std::uint16_t rate;
  std::vector<int> functions;  // the calls FossilInit makes
  std::uint8_t rate_code;      // AL of function 00h
  std::uint8_t fossil_port;    // DX of every call after 04h
};
// The three rate codes share the low five bits, 00011, and differ in the upper three: 0x23 is 001,
// 0x03 is 000 and 0xE3 is 111. The last two rows have no driver, so 00h is missing from their call
// list and the port asked for gives way to 0.
const InitCase kInitCases[] = {
    {"38400", true, 1, 38400, {0x04, 0x00, 0x03}, 0x23, 1},
    {"19200", true, 0, 19200, {0x04, 0x00, 0x03}, 0x03, 0},
    {"9600", true, 3, 9600, {0x04, 0x00, 0x03}, 0xE3, 3},
    {"port argument 0 is port -1", true, -1, 38400, {0x04, 0x00, 0x03}, 0x23, 255},
    {"no driver: no rate set, port 0", false, 4, 38400, {0x04, 0x03}, 0, 0},
    {"no driver: a bad rate is not looked at", false, 2, 12345, {0x04, 0x03}, 0, 0},
};

using FossilInitTest = testing_support::CaseTest<FossilTest, InitCase>;

TEST_P(FossilInitTest, InitialisesAsTheDriverAnswers) {
  const InitCase& c = TheCase();
  line.answers = c.answers;
  FossilInit(c.port, c.rate);
  EXPECT_EQ(Functions(), c.functions);
  EXPECT_EQ(line.calls[0].in.dx, static_cast<std::uint16_t>(c.port)) << "all 16 bits";
  EXPECT_EQ(line.calls[0].in.bx, 0) << "no Ctrl-C flag address";
  // Without a driver the second call is 03h and not 00h, so AL holds no rate code to compare.
  if (c.answers) {
    EXPECT_EQ(line.calls[1].in.al(), c.rate_code);
  }
  // After the first call DX carries only the low byte of the port: -1 goes out as 0xFFFF with 04h
  // and as 255 from then on.
  for (std::size_t i = 1; i < line.calls.size(); ++i) EXPECT_EQ(line.calls[i].in.dx, c.fossil_port);
  EXPECT_EQ(Fossil.FossilPort, c.fossil_port);
  EXPECT_TRUE(Fossil.CarrierAtStart);
  EXPECT_EQ(pc::RowText(1), std::string(80, ' ')) << "nothing on the local screen";

  // The port must outlast init. Sending and releasing come last, so the final two recorded calls
  // are the ones to look at.
  FossilSendChar('x');
  FossilDeinit();
  EXPECT_EQ(line.calls.back().in.dx, c.fossil_port);
  EXPECT_EQ(line.calls[line.calls.size() - 2].in.dx, c.fossil_port);
}
INSTANTIATE_TEST_SUITE_P(Cases, FossilInitTest, testing_support::ValuesOf(kInitCases),
                         testing_support::CaseName());

struct BadRateCase {
  const char* name;
  std::uint16_t rate;
};
// 9601 and 38401 lie one above accepted rates, so a match on the nearest rate would show here;
// 65535 is the largest value the parameter can hold.
const BadRateCase kBadRateCases[] = {
    {"rate 0", 0},         {"rate 300", 300},     {"rate 2400", 2400},   {"rate 9601", 9601},
    {"rate 14400", 14400}, {"rate 38401", 38401}, {"rate 57600", 57600}, {"rate 65535", 65535},
};

using BadRateTest = testing_support::CaseTest<FossilTest, BadRateCase>;

TEST_P(BadRateTest, BadRateWithADriverIsAnInitErrorAndNothingElse) {
  const std::uint16_t rate = TheCase().rate;
  try {
    FossilInit(1, rate);
    // Reached only if FossilInit returns, because the end of the program arrives as a ProgramEnd
    // exception.
    ADD_FAILURE() << "an unknown rate must end the door";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(pc::RowText(1).substr(0, 18), "FOSSIL-INIT-ERROR ");
  EXPECT_EQ(pc::Screen().cursor_row, 1) << "written with a line end";
  // The rate is looked at after the driver has answered 04h and before 00h is called. That is why
  // 12345 passes in the init cases without a driver and ends the door here.
  EXPECT_EQ(Functions(), std::vector<int>{0x04}) << "no rate set, not released";
  EXPECT_EQ(line.sent, "");
}
INSTANTIATE_TEST_SUITE_P(Cases, BadRateTest, testing_support::ValuesOf(kBadRateCases),
                         testing_support::CaseName());

// A driver that returns values in registers the door does not load.
class ScribblingDriver final : public Int14Handler {
 public:
  void Int14(Registers& regs) override {
    // The registers are copied before they are overwritten, so seen holds what the door loaded.
    // The size already counts this call: the first one returns BX 0x0501 and CX 0x7701.
    seen.push_back(regs);
    regs.bx = static_cast<std::uint16_t>(0x0500 + seen.size());
    regs.cx = static_cast<std::uint16_t>(0x7700 + seen.size());
    if (regs.ah() == kFossilInitialise) regs.ax = kFossilSignature;
    if (regs.ah() == kFossilStatus) regs.ax = kStatusCarrier;
  }
  std::vector<Registers> seen;
};

TEST_F(FossilTest, RegistersNotLoadedKeepWhatTheLastCallReturned) {
  ScribblingDriver driver;
  SetInt14Handler(&driver);
  Fossil.FossilRegisters.cx = 0x4242;  // left from before: 04h does not load CX
  FossilInit(2, 19200);
  FossilSendChar('a');
  // An ASSERT, because the checks below index up to seen[3].
  ASSERT_EQ(driver.seen.size(), 4u);  // 04h, 00h, 03h, 01h
  EXPECT_EQ(driver.seen[0].bx, 0);
  EXPECT_EQ(driver.seen[0].cx, 0x4242);
  // The door keeps one register set between calls, so the 00h call goes out with the BX and CX
  // that 04h returned, and the send at seen[3] with the BX of the third call, 0x0503.
  EXPECT_EQ(driver.seen[1].bx, 0x0501);
  EXPECT_EQ(driver.seen[1].cx, 0x7701);
  EXPECT_EQ(driver.seen[3].bx, 0x0503);
  EXPECT_EQ(driver.seen[3].ax, 0x0100 | 'a');
  EXPECT_EQ(driver.seen[3].dx, 2);
}

TEST_F(FossilTest, SendBlockLoadsCountBufferAndPort) {
  FossilInit(1, 38400);
  // The driver has room for three of the four bytes. FossilSendBlock returns that count and does
  // not send the rest, so the '!' is left to its caller.
  line.block_room = 3;
  const std::uint8_t bytes[] = {'\x1b', '[', 'K', '!'};
  EXPECT_EQ(FossilSendBlock(bytes, 4), 3);
  EXPECT_EQ(line.calls.back().function, kFossilWriteBlock);
  EXPECT_EQ(line.calls.back().in.cx, 4);
  EXPECT_EQ(line.calls.back().in.es_di, bytes);
  EXPECT_EQ(line.calls.back().in.dx, 1);
  EXPECT_EQ(line.sent, "\x1b[K");
}

TEST_F(FossilTest, GetKeyReadsTheCallerWhileCarrierHolds) {
  StartWithCarrier(true);
  line.Type("x");
  pc::PushKey(pc::CharKey('L'));
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(pc::KeysWaiting(), 1) << "the local keyboard is not read";
  // The carrier is asked for both before and after the read; the second 03h is how a loss during
  // the wait is noticed.
  EXPECT_EQ(Functions(), (std::vector<int>{0x03, 0x02, 0x03}));
}

TEST_F(FossilTest, GetKeyReadsTheLocalKeyboardWithoutCarrier) {
  StartWithCarrier(false);
  line.Type("x");
  pc::PushKey(pc::CharKey('L'));
  pc::PushKey(pc::ExtendedKey(pc::kScanUp));
  EXPECT_EQ(GetKey(), 'L');
  // One extended key takes two GetKey calls: first 0, then the scan code, 72 for the up arrow.
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 72);
  EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
  EXPECT_EQ(line.incoming.size(), 1u) << "the caller's byte stays in the driver";
}

struct CarrierLossCase {
  const char* name;
  bool carrier_at_start;
  bool byte_before_loss;  // a byte arrives as the carrier goes
  bool ends;              // the door ends with exit code 0
  int key;                // else the key GetKey returns
};
// When the carrier was there at the start, its loss ends the door even if a byte came in with it.
// Otherwise that byte is returned, and with no byte the local keyboard is read.
const CarrierLossCase kCarrierLossCases[] = {
    {"carrier at start, a byte then the loss", true, true, true, 0},
    {"carrier at start, hung up without a byte", true, false, true, 0},
    {"no carrier at start, a byte then the loss", false, true, false, 'k'},
    {"no carrier at start, hung up: the local key", false, false, false, 'L'},
};

using CarrierLossTest = testing_support::CaseTest<FossilTest, CarrierLossCase>;

TEST_P(CarrierLossTest, CarrierLostAndTheLineHungUp) {
  const CarrierLossCase& c = TheCase();
  StartWithCarrier(c.carrier_at_start);
  line.carrier = true;  // present now, whatever it was at start
  // Runs once the driver has nothing to hand over, so the carrier goes inside GetKey's wait, after
  // its first status call has seen it.
  line.on_empty = [this, &c] {
    line.carrier = false;
    if (c.byte_before_loss) line.Type("k");
  };
  // Queued in every case, so a result of 'L' tells a fall back to local keys from the caller's
  // 'k'.
  pc::PushKey(pc::CharKey('L'));
  try {
    const int key = GetKey();
    EXPECT_FALSE(c.ends) << "returned " << key;
    EXPECT_EQ(key, c.key);
  } catch (const pc::ProgramEnd& end) {
    EXPECT_TRUE(c.ends);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(line.CountCalls(kFossilRelease), 0) << "the port is not released";
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, CarrierLossTest, testing_support::ValuesOf(kCarrierLossCases),
                         testing_support::CaseName());

TEST_F(FossilTest, CarrierLostWhileDrawingSendsGetKeyToTheLocalKeyboard) {
  StartWithCarrier(true);
  // The carrier is gone before GetKey is called, so its first status call already finds none.
  // Unlike a loss during the wait, this does not end the door, although the carrier was there at
  // the start.
  line.carrier = false;
  line.Type("x");
  pc::PushKey(pc::CharKey('L'));
  EXPECT_EQ(GetKey(), 'L');
  EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
}

TEST_F(FossilTest, CarrierThatComesLaterIsUsedAndItsLossDoesNotEndTheDoor) {
  StartWithCarrier(false);
  EXPECT_FALSE(Fossil.CarrierAtStart);
  line.carrier = true;
  line.Type("ab");
  EXPECT_EQ(GetKey(), 'a');
  // The 'b' is still waiting, so the second GetKey returns it with the carrier up. The hook acts
  // in the third call, when the line is empty.
  line.on_empty = [this] { line.carrier = false; };
  EXPECT_EQ(GetKey(), 'b');
  pc::PushKey(pc::CharKey('L'));
  EXPECT_EQ(GetKey(), 'L');  // the wait ended without a byte: no end, local keys
}

struct IdleCarrierCase {
  const char* name;
  bool carrier_at_start;
  bool ends;  // else GetKey returns the local key
};
const IdleCarrierCase kIdleCarrierCases[] = {
    {"carrier at start: the door ends", true, true},
    {"no carrier at start: the local keyboard", false, false},
};

using IdleCarrierTest = testing_support::CaseTest<FossilTest, IdleCarrierCase>;

TEST_P(IdleCarrierTest, TheIdleWaitEndsWhenTheCarrierGoes) {
  const IdleCarrierCase& c = TheCase();
  clock.Reset();
  StartWithCarrier(c.carrier_at_start);
  // Raised in both cases, so that GetKey begins by waiting for the caller even where the door
  // started without a carrier.
  line.carrier = true;
  // The limit lies well beyond the loss at 3000 ms, so a clock that stops at 3000 proves that the
  // carrier ended the wait and not the limit.
  Fossil.idle_limit_ms = 10000;
  clock.At(3000, [this] { line.carrier = false; });
  pc::PushKey(pc::CharKey('L'));
  try {
    EXPECT_EQ(GetKey(), 'L');
    EXPECT_FALSE(c.ends);
  } catch (const pc::ProgramEnd& end) {
    EXPECT_TRUE(c.ends);
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(clock.Now(), 3000u) << "not at the limit";
}
INSTANTIATE_TEST_SUITE_P(Cases, IdleCarrierTest, testing_support::ValuesOf(kIdleCarrierCases),
                         testing_support::CaseName());

}  // namespace
}  // namespace dorvane
