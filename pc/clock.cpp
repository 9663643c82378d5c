// The device registry, the wait primitives and the virtual clock.
#include "pc/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>

#include "pc/fatal.h"

namespace pc {

namespace {

// The devices the wait loop serves, in the order they were added, the clock
// it runs on (nullptr: the real one), and where the last timed wait's
// deadline fell, while the chain of timed waits holds.
struct ClockState {
  std::array<Device*, kMaxDevices> devices{};
  int device_count = 0;
  Clock* clock = nullptr;
  bool chained = false;
  Ms last_deadline = 0;
};
ClockState g_state;

}  // namespace

void AddDevice(Device* device) {
  if (g_state.device_count == kMaxDevices) TableFull("the wait loop's device table", kMaxDevices);
  g_state.devices[g_state.device_count++] = device;
}

void RemoveDevice(Device* device) {
  auto end = g_state.devices.begin() + g_state.device_count;
  auto it = std::find(g_state.devices.begin(), end, device);
  if (it == end) return;
  // Closing the gap keeps the remaining devices in the order they were added, which is the order
  // they are served in.
  std::copy(it + 1, end, it);
  --g_state.device_count;
}

int DeviceCount() {
  return g_state.device_count;
}
// The index is not checked: it must be from 0 to DeviceCount() - 1.
Device* DeviceAt(int index) {
  return g_state.devices[index];
}

bool TimedWaitsEnded() {
  for (int i = 0; i < g_state.device_count; ++i)
    if (g_state.devices[i]->EndsTimedWaits()) return true;
  return false;
}

void RunBeforeWait() {
  for (int i = 0; i < g_state.device_count; ++i) g_state.devices[i]->BeforeWait();
}

Ms EarliestTimer() {
  Ms earliest = kForever;
  for (int i = 0; i < g_state.device_count; ++i)
    earliest = std::min(earliest, g_state.devices[i]->NextTimer());
  return earliest;
}

// OnTimer must move or clear a due timer; one left due holds the virtual clock at the same
// instant.
void RunTimers(Ms now) {
  for (int i = 0; i < g_state.device_count; ++i)
    if (g_state.devices[i]->NextTimer() <= now) g_state.devices[i]->OnTimer(now);
}

Ms UndecidedKeyUntil() {
  Ms earliest = kForever;
  for (int i = 0; i < g_state.device_count; ++i)
    earliest = std::min(earliest, g_state.devices[i]->UndecidedKeyUntil());
  return earliest;
}

Clock& TheClock() {
  return g_state.clock ? *g_state.clock : RealClock();
}
// The clock is kept by pointer and must outlive its use here, until another UseClock or
// ResetClock.
void UseClock(Clock* clock) {
  g_state.clock = clock;
  g_state.chained = false;  // a deadline of one clock means nothing on another
}
void ResetClock() {
  g_state = ClockState{};
}

Ms NowMs() {
  return TheClock().Now();
}

std::int64_t CalendarSeconds() {
  return TheClock().CalendarSeconds();
}

CalendarText FormatCalendarTime(std::int64_t seconds) {
  CalendarText text;
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  if (gmtime_r(&t, &parts) != nullptr)
    strftime(text.bytes, sizeof text.bytes, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void WaitMs(std::uint32_t ms) {
  Clock& clock = TheClock();
  const Ms now = clock.Now();
  // Successive waits are measured from the last deadline, so lateness does not add up: a 50 ms
  // wait begun at 1000 ends at 1050, and if the next begins at 1053, within the allowed lag, it
  // ends at 1100, not 1103. Past that lag the count starts afresh from now.
  const bool chained = g_state.chained && now <= g_state.last_deadline + kMaxWaitLagMs;
  const Ms deadline = (chained ? g_state.last_deadline : now) + ms;
  clock.Sleep(ms, deadline);
  g_state.chained = true;
  g_state.last_deadline = deadline;
}

bool WaitFor(FunctionRef<bool()> ready, Ms deadline) {
  // A condition already true costs no wait and keeps the chain; otherwise the next timed wait
  // counts from its own start.
  if (!ready()) g_state.chained = false;
  return TheClock().WaitUntil(ready, deadline);
}

int PollDevices(int timeout_ms) {
  std::array<pollfd, kMaxDevices> fds{};
  std::array<Device*, kMaxDevices> owners{};
  int count = 0;
  for (int i = 0; i < g_state.device_count; ++i) {
    Device* device = g_state.devices[i];
    if (device->PollFd() < 0) continue;
    fds[count] = pollfd{device->PollFd(), device->PollEvents(), 0};
    // Devices without a descriptor are skipped, so owners records which device each poll entry
    // belongs to.
    owners[count++] = device;
  }
  const int n = poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
  if (n > 0) {
    for (int i = 0; i < count; ++i)
      if (fds[i].revents != 0) owners[i]->OnPoll(fds[i].revents);
  }
  // This is poll's own result: 0 on a timeout, -1 on failure, and in both cases no device was
  // called.
  return n;
}

void ServiceDevices() {
  Clock& clock = TheClock();
  // The condition is never true and the deadline is now, so what is already due gets served
  // without waiting for anything later.
  clock.WaitUntil([] { return false; }, clock.Now());
}

// Time jumps to the next event or timer instead of passing. From 100, with a timer at 120, an
// event at 130 and a deadline of 125, it runs the timer at 120, then stops at 125 if no new timer
// falls before that, and leaves the event queued.
bool VirtualClock::WaitUntil(FunctionRef<bool()> ready, Ms deadline) {
  for (;;) {
    RunTimers(now_);
    if (ready()) return true;
    RunBeforeWait();
    // The next thing that can happen: a scripted event or a device timer.
    auto next =
        std::min_element(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
          return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
    const Ms event_at = next == events_.end() ? kForever : next->at;
    const Ms timer_at = EarliestTimer();
    // Something overdue runs at the present time; the clock does not go back for it.
    const Ms step_at = std::max(now_, std::min(event_at, timer_at));
    if (step_at > deadline || step_at == kForever) {
      // With nothing scheduled and no deadline, the wait could not end, so it throws.
      if (deadline == kForever) throw Stalled{now_};
      now_ = std::max(now_, deadline);
      RunTimers(now_);
      return ready();
    }
    now_ = step_at;
    // On a tie the event goes first, and the timer runs at the top of the next round.
    if (event_at <= timer_at && next != events_.end()) {
      auto action = std::move(next->action);
      // The event is removed before its action runs, because the action may call At, and adding to
      // the list can invalidate next.
      events_.erase(next);
      action();
    } else {
      RunTimers(now_);
    }
  }
}

void VirtualClock::At(Ms at, std::function<void()> action) {
  // A time already past becomes now, and the running number keeps events of the same time in the
  // order they were added.
  events_.push_back(Event{std::max(at, now_), next_order_++, std::move(action)});
}

void VirtualClock::Reset() {
  *this = VirtualClock{};
}

}  // namespace pc
