// Timed waits on the virtual clock: each ends on a deadline chained from the
// wait before it, however long the work between them took, up to a bound.
#include "pc/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/case_table.h"

namespace pc {
namespace {

class WaitChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPc();
    clock = VirtualClock{};
    UseClock(&clock);
    SetBreakChecking(false);
  }
  void TearDown() override { ResetPc(); }
  VirtualClock clock;
};

// What the program does between its waits.
struct Op {
  enum Kind {
    kWork,        // its own work takes ms (a slow write, a stop)
    kWait,        // WaitMs(ms)
    kKeyTypedAt,  // ReadKey, the key typed at time ms: it blocks until then
    kKeyWaiting,  // ReadKey with a key already in the buffer: it does not block
  } kind;
  Ms ms = 0;
};
Op Work(Ms ms) {
  return {Op::kWork, ms};
}
Op Wait(Ms ms) {
  return {Op::kWait, ms};
}
Op KeyTypedAt(Ms at) {
  return {Op::kKeyTypedAt, at};
}
Op KeyWaiting() {
  return {Op::kKeyWaiting};
}

struct ChainCase {
  const char* name;
  std::vector<Op> ops;
  std::vector<Ms> wait_ends;
};
const ChainCase kChainCases[] = {
    {"work between waits takes nothing from the pace",
     {Wait(50), Work(3), Wait(50), Work(3), Wait(50)},
     {50, 100, 150}},
    {"the chain starts at the first wait", {Work(7), Wait(50), Work(2), Wait(50)}, {57, 107}},
    {"a wait of 0 keeps the chain", {Wait(50), Work(3), Wait(0), Work(3), Wait(50)}, {50, 53, 100}},
    {"a late start within the bound is caught up by the waits after it",
     {Wait(50), Work(80), Wait(50), Wait(50)},
     {50, 130, 150}},
    {"exactly the bound behind is still caught up",
     {Wait(50), Work(kMaxWaitLagMs), Wait(50), Wait(50)},
     {50, 150, 150}},
    {"beyond the bound the chain starts afresh",
     {Wait(50), Work(kMaxWaitLagMs + 1), Wait(50), Wait(50)},
     {50, 201, 251}},
    {"after minutes stopped a wait lasts in full, and so do the next",
     {Wait(50), Work(300'000), Wait(50), Wait(50)},
     {50, 300'100, 300'150}},
    {"a steady pace slower than the waits gives the chain up, never falls behind",
     {Wait(50), Work(70), Wait(50), Work(70), Wait(50), Work(70), Wait(50)},
     {50, 120, 190, 310}},
    {"a key read that blocks starts the chain afresh",
     {Wait(50), KeyTypedAt(80), Wait(50)},
     {50, 130}},
    {"a key read that finds a key keeps the chain",
     {Wait(50), KeyWaiting(), Work(3), Wait(50)},
     {50, 100}},
};

using WaitChainCaseTest = testing_support::CaseTest<WaitChainTest, ChainCase>;

TEST_P(WaitChainCaseTest, EachWaitEndsOnTheDeadlineChainedFromTheOneBefore) {
  const ChainCase& c = TheCase();
  std::vector<Ms> ends;
  std::vector<Ms> asked;
  for (const Op& op : c.ops) {
    switch (op.kind) {
      case Op::kWork:
        clock.Advance(op.ms);
        break;
      case Op::kWait:
        WaitMs(static_cast<std::uint32_t>(op.ms));
        ends.push_back(clock.Now());
        asked.push_back(op.ms);
        break;
      case Op::kKeyTypedAt:
        clock.At(op.ms, [] { PushKey(CharKey('k')); });
        EXPECT_EQ(ReadKey(), 'k');
        break;
      case Op::kKeyWaiting:
        PushKey(CharKey('k'));
        EXPECT_EQ(ReadKey(), 'k');
        break;
    }
  }
  EXPECT_EQ(ends, c.wait_ends);
  EXPECT_EQ(clock.sleeps(), asked) << "the record keeps what each wait asked for";
}
INSTANTIATE_TEST_SUITE_P(Cases, WaitChainCaseTest, testing_support::ValuesOf(kChainCases),
                         testing_support::CaseName());

TEST_F(WaitChainTest, AnotherClockStartsAFreshChain) {
  WaitMs(50);
  VirtualClock other;
  other.Advance(10);
  UseClock(&other);
  WaitMs(50);
  EXPECT_EQ(other.Now(), 60u) << "the first clock's deadline means nothing here";
}

// A device holding a key typed but not decided yet, as a terminal's lone ESC
// within its delay; deciding it puts ESC into the buffer.
class UndecidedEscape final : public Device {
 public:
  explicit UndecidedEscape(Ms until) : until_(until) {}
  Ms NextTimer() const override { return until_; }
  void OnTimer(Ms) override {
    until_ = kForever;
    PushKey(CharKey(27));
  }
  Ms UndecidedKeyUntil() const override { return until_; }

 private:
  Ms until_;
};

TEST_F(WaitChainTest, AKeyPollWaitsForAKeyStillBeingDecided) {
  UndecidedEscape escape(80);
  AddDevice(&escape);
  WaitMs(50);
  EXPECT_TRUE(KeyPressed()) << "the ESC was typed before the poll asked";
  EXPECT_EQ(clock.Now(), 80u);
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(clock.Now(), 80u) << "with nothing undecided a poll does not wait";
  WaitMs(50);
  EXPECT_EQ(clock.Now(), 130u) << "the poll's wait blocked: the next wait counts from the key";
  RemoveDevice(&escape);
}

}  // namespace
}  // namespace pc
