// The emulated PC and the door in their state at program start, a caller on
// the fake line with carrier, and the virtual clock: the ground of every test
// that runs a piece of the door.
#pragma once

#include <gtest/gtest.h>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/fake_line.h"

namespace testing_support {

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    dorvane::ResetDoor();
    clock.Reset();
    pc::UseClock(&clock);
    line = FakeLine{};
    dorvane::SetInt14Handler(&line);
  }
  void TearDown() override {
    dorvane::ResetDoor();
    pc::ResetPc();
  }
  pc::VirtualClock clock;
  FakeLine line;
};

}  // namespace testing_support
