// The idle limit on a real line, on the virtual clock: the caller's end of a
// socket pair reads (or types) at scripted moments, and the door lets the
// caller go exactly the limit after the last moment the line could tell it
// was there: a byte of the door's taken, the system's queue for the caller
// gone down, a key sent. Both ways the limit bites: while the door waits to
// send to a caller who reads nothing (the stall), and while it waits for a
// key (GetKey's idle wait).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/line_driver.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/case_table.h"
#include "support/poll_devices.h"
#include "support/socket_pair_line.h"

namespace dorvane {
namespace {

using testing_support::PollDevicesNow;

// What the caller does at a moment of the door's time.
struct Act {
  pc::Ms at;
  enum What { kReads, kTypes } what;
  std::size_t bytes;  // read at most this many (kReads)
};

class LineLimitsTest : public testing_support::SocketPairLineTest {
 protected:
  // The door's line with DORVANE_IDLE_S as given, and the caller's script.
  void Open(const char* idle_s, const std::vector<Act>& acts) {
    SetUpLineOn("fd:");
    ASSERT_TRUE(SetUpIdleLimit(idle_s));
    StartLine();
    for (const Act& act : acts) {
      clock.At(act.at, [this, act] {
        if (act.what == Act::kTypes) {
          ASSERT_EQ(write(caller_, "k", 1), 1);
        } else {
          std::vector<char> buffer(act.bytes);
          std::size_t got = 0;
          for (ssize_t n; got < act.bytes &&
                          (n = recv(caller_, buffer.data(), act.bytes - got, MSG_DONTWAIT)) > 0;)
            got += static_cast<std::size_t>(n);
        }
        PollDevicesNow();
      });
    }
  }
};

// The door sends without end to a caller who reads little or nothing: the
// socket's buffers and then the driver's fill, and the door waits to send
// from time 0 on. It lets the caller go, as one who hung up, the limit (10 s)
// after the caller's last sign.
constexpr std::size_t kAll = 1 << 22;
struct StallCase {
  const char* name;
  std::vector<Act> acts;
  pc::Ms let_go_at;
};
const StallCase kStallCases[] = {
    {"reads nothing", {}, 10000},
    // All it can: the door sends again at once, and waits anew.
    {"reads everything at 4 s", {{4000, Act::kReads, kAll}}, 14000},
    // A little, so that the socket takes no more from the door: the queue
    // is seen gone down at the next look, every 500 ms.
    {"reads a little at 3.2 s", {{3200, Act::kReads, 20000}}, 13500},
    {"reads a little at 3.2 s and at 9.9 s",
     {{3200, Act::kReads, 20000}, {9900, Act::kReads, 20000}},
     20000},
    {"types a key at 6 s", {{6000, Act::kTypes, 0}}, 16000},
};

using StallLimitTest = testing_support::CaseTest<LineLimitsTest, StallCase>;

TEST_P(StallLimitTest, TheStallLimitCountsFromTheCallersLastSign) {
  const StallCase& c = TheCase();
  Open("10", c.acts);
  pc::Ms let_go = 0;
  for (int i = 0; i < (1 << 24) && let_go == 0; ++i) {
    FossilSendChar('x');
    if (TheLineDriver().Loss() == CarrierWatch::Loss::kStalled) let_go = clock.Now();
  }
  EXPECT_EQ(let_go, c.let_go_at);
}
INSTANTIATE_TEST_SUITE_P(Cases, StallLimitTest, testing_support::ValuesOf(kStallCases),
                         testing_support::CaseName());

// The door has drawn a screen in three writes and waits for a key; the
// caller's system holds the screen, and the caller reads it at its pace.
// The farewell's throw comes the limit (5 s) after the last sign.
struct IdleCase {
  const char* name;
  std::vector<Act> acts;
  pc::Ms idle_at;  // 0: a key came at key_at
  pc::Ms key_at = 0;
};
const IdleCase kIdleCases[] = {
    {"reads nothing", {}, 5000},
    {"reads the screen at once", {{100, Act::kReads, 3000}}, 5500},
    // Each write of the door one piece of the socket's queue, read whole.
    {"reads a third at 2.2 s and at 4.7 s",
     {{2200, Act::kReads, 1000}, {4700, Act::kReads, 1000}},
     10000},
    {"reads it all by 9.8 s",
     {{2200, Act::kReads, 1000}, {4700, Act::kReads, 1000}, {9800, Act::kReads, 1000}},
     15000},
    {"reads a third at 2.2 s, then types at 6.9 s",
     {{2200, Act::kReads, 1000}, {6900, Act::kTypes, 0}},
     0,
     6900},
};

using IdleLimitTest = testing_support::CaseTest<LineLimitsTest, IdleCase>;

TEST_P(IdleLimitTest, TheIdleLimitCountsFromTheCallersLastSign) {
  const IdleCase& c = TheCase();
  Open("5", c.acts);
  for (int part = 0; part < 3; ++part) {
    for (int i = 0; i < 1000; ++i) FossilSendChar('x');
    pc::ServiceDevices();
  }
  try {
    EXPECT_EQ(GetKey(), 'k');
    EXPECT_EQ(clock.Now(), c.key_at);
    EXPECT_EQ(c.idle_at, 0u) << "a key where none was typed";
  } catch (const CallerIdle& idle) {
    EXPECT_FALSE(idle.time_used_up);
    EXPECT_EQ(clock.Now(), c.idle_at);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, IdleLimitTest, testing_support::ValuesOf(kIdleCases),
                         testing_support::CaseName());

}  // namespace
}  // namespace dorvane
