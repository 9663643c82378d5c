// The emulated PC and the door in their state at program start, a caller on
// the fake line with carrier, and the virtual clock: the ground of every test
// that runs a piece of the door.
#pragma once

#include <gtest/gtest.h>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/screens/farewell.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/text_screen.h"
#include "support/fake_line.h"

namespace testing_support {

// Every screen module back to its state at program start.
inline void ResetScreens() {
  dorvane::ResetMenu();
  dorvane::ClearLastCallers();
  dorvane::ClearTopCallers();
  dorvane::ResetFarewell();
  dorvane::ResetBoardFiles();
}

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.Reset();
    pc::UseClock(&clock);
    pc::SetVideoMode3();
    pc::ConOut().Reset();
    pc::ClearKeyboard();
    pc::SetTextAttr(0x07);
    dorvane::ResetDoor();
    ResetScreens();
    line = FakeLine{};
    dorvane::SetInt14Handler(&line);
    dorvane::OutputMode = 0;
  }
  void TearDown() override {
    dorvane::SetInt14Handler(nullptr);
    dorvane::ResetDoor();
    ResetScreens();
    pc::UseClock(nullptr);
  }
  pc::VirtualClock clock;
  FakeLine line;
};

}  // namespace testing_support
