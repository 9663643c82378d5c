// The clock and the wait loop: millisecond time, timed waits that keep time
// against a chain of deadlines, and waits for a condition, during which every
// device (host terminal, caller's line, signals) is serviced. A real clock
// blocks in poll(); a virtual one runs a test's script of timed events and
// never sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "pc/function_ref.h"

namespace pc {

using Ms = std::uint64_t;
inline constexpr Ms kForever = std::numeric_limits<Ms>::max();

// Something the wait loop keeps alive: a descriptor to watch and work to do
// before the loop blocks.
class Device {
 public:
  virtual ~Device() = default;
  // The descriptor to poll and the events wanted now; -1 for none.
  virtual int PollFd() const { return -1; }
  virtual short PollEvents() const { return 0; }
  virtual void OnPoll(short /*revents*/) {}
  // Runs before every blocking step: bring output up to date.
  virtual void BeforeWait() {}
  // A time at which the device wants OnTimer (for example the lone-ESC delay).
  virtual Ms NextTimer() const { return kForever; }
  virtual void OnTimer(Ms /*now*/) {}
  // True while the device stands for a person who has gone (a caller who
  // hung up): timed waits then end at once, since all they do is pace what
  // that person would have watched.
  virtual bool EndsTimedWaits() const { return false; }
  // A key pressed whose bytes are in but not yet decided (an ESC within its
  // delay): the time by which it will be, kForever when nothing waits so.
  virtual Ms UndecidedKeyUntil() const { return kForever; }
};

// The wait loop serves at most this many devices; adding one more stops the
// program (a programming error).
inline constexpr int kMaxDevices = 8;
void AddDevice(Device* device);
void RemoveDevice(Device* device);
// Whether a registered device ends timed waits now.
bool TimedWaitsEnded();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Ms Now() = 0;
  // The date and time of day, as seconds since 1970 (UTC), for a log. A
  // clock of tests counts from 2026-01-01 00:00:00 UTC at time 0, so that a
  // log line is the same every run; the real clock reads the system's.
  static constexpr std::int64_t kCalendarStart = 1767225600;
  virtual std::int64_t CalendarSeconds() {
    return kCalendarStart + static_cast<std::int64_t>(Now() / 1000);
  }
  // Services the devices until ready() holds or the time reaches deadline.
  // Returns ready(). With deadline <= Now() it services once without blocking.
  virtual bool WaitUntil(FunctionRef<bool()> ready, Ms deadline) = 0;
  // A timed wait of the program (WaitMs) of duration ms, which ends at
  // deadline (see WaitMs for where the deadline comes from); it ends early
  // only when a device ends timed waits.
  virtual void Sleep(Ms duration, Ms deadline) {
    (void)duration;
    WaitUntil([] { return TimedWaitsEnded(); }, deadline);
  }
};

// The real clock (monotonic time, poll() on the devices).
Clock& RealClock();

// A clock for tests: time moves only when the program waits, and jumps to the
// next scripted event or to the deadline. A wait with nothing left that could
// end it throws Stalled, so a test never hangs.
class VirtualClock final : public Clock {
 public:
  struct Stalled {
    Ms at = 0;
  };
  Ms Now() override { return now_; }
  bool WaitUntil(FunctionRef<bool()> ready, Ms deadline) override;
  void Sleep(Ms duration, Ms deadline) override {
    ++waits_;
    sleeps_.push_back(duration);
    Clock::Sleep(duration, deadline);
  }
  // Runs action when the program's time reaches at (or at once if already there).
  void At(Ms at, std::function<void()> action);
  // The program's own work took this long (a slow write, a stop): time moves
  // on outside any wait. Events that fall due meanwhile run at the next wait.
  void Advance(Ms duration) { now_ += duration; }
  // The timed waits that ran: how many, and the duration each one asked for,
  // in order (the time it took may be shorter, see WaitMs).
  std::uint64_t waits() const { return waits_; }
  const std::vector<Ms>& sleeps() const { return sleeps_; }
  void Reset();

 private:
  struct Event {
    Ms at;
    std::uint64_t order;
    std::function<void()> action;
  };
  Ms now_ = 0;
  std::uint64_t next_order_ = 0;
  std::uint64_t waits_ = 0;
  std::vector<Ms> sleeps_;
  std::vector<Event> events_;
};

Clock& TheClock();
void UseClock(Clock* clock);  // nullptr: back to the real clock
// No device registered and the real clock in use, as at program start.
void ResetClock();

// A timed wait ends ms after the deadline of the wait before it, not ms
// after it began, so the time the program spends between its waits (drawing,
// sending) does not add up over an animation. The chain of deadlines starts
// afresh, with a wait of ms from now, at the first wait, after a WaitFor that
// had to block (a key read, a wait for the line: time that belongs to no
// animation), and when the wait begins more than kMaxWaitLagMs after the
// deadline before it (the program was stopped, or the machine stalled), so
// the program never races through its waits to catch up.
inline constexpr Ms kMaxWaitLagMs = 100;
void WaitMs(std::uint32_t ms);
// Services the devices until ready() or the deadline; returns ready(). A wait
// that has to block ends the chain of timed waits.
bool WaitFor(FunctionRef<bool()> ready, Ms deadline = kForever);
void ServiceDevices();  // one non-blocking round
// One poll() over the devices' descriptors for up to timeout_ms (0: a look
// without waiting), each device with something to say told of it; nothing
// before it (no drawing), no timers. Returns what poll() returned. Used by
// the real clock, and by work that goes on without waiting (a long read of
// a file) to take in what came meanwhile: input, hang-ups, signals.
int PollDevices(int timeout_ms);
Ms NowMs();
// The clock's date and time of day, seconds since 1970 (UTC).
std::int64_t CalendarSeconds();
// Such a time as ISO 8601 in UTC, 2026-12-25T14:03:11Z.
struct CalendarText {
  char bytes[24] = {};
};
CalendarText FormatCalendarTime(std::int64_t seconds);

// Used by the clocks: the registered devices, run before blocking and on timers.
void RunBeforeWait();
Ms EarliestTimer();
void RunTimers(Ms now);
// The earliest time by which a device decides a key it holds; kForever for none.
Ms UndecidedKeyUntil();
int DeviceCount();
Device* DeviceAt(int index);

}  // namespace pc
