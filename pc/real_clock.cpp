// The real clock: monotonic milliseconds, and waits that block in poll() on the
// registered devices, so that input is taken in and output drained while the
// program waits.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pc/clock.h"

namespace pc {

namespace {

class MonotonicClock final : public Clock {
 public:
  std::int64_t CalendarSeconds() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
  }

  Ms Now() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Ms>(ts.tv_sec) * 1000 + static_cast<Ms>(ts.tv_nsec / 1000000);
  }

  bool WaitUntil(FunctionRef<bool()> ready, Ms deadline) override {
    for (;;) {
      const Ms now = Now();
      RunTimers(now);
      if (ready()) return true;
      RunBeforeWait();
      if (ready()) return true;
      const Ms wake = std::min(deadline, EarliestTimer());
      const int timeout_ms =
          wake == kForever ? -1
                           : static_cast<int>(std::min<Ms>(wake > now ? wake - now : 0, 60000));

      const int n = PollDevices(timeout_ms);
      if (n < 0 && errno != EINTR) {
        // Nothing sensible to wait on; do not spin.
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
      }
      if (ready()) return true;
      if (Now() >= deadline) {
        RunTimers(Now());
        return ready();
      }
    }
  }
};

}  // namespace

Clock& RealClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace pc
