// The device registry, the wait primitives and the virtual clock.
#include "pc/clock.h"

#include <algorithm>
#include <array>

namespace pc {

namespace {
constexpr int kMaxDevices = 8;
std::array<Device*, kMaxDevices> g_devices{};
int g_device_count = 0;
Clock* g_clock = nullptr;
}  // namespace

void AddDevice(Device* device) {
  if (g_device_count < kMaxDevices) g_devices[g_device_count++] = device;
}

void RemoveDevice(Device* device) {
  auto end = g_devices.begin() + g_device_count;
  auto it = std::find(g_devices.begin(), end, device);
  if (it == end) return;
  std::copy(it + 1, end, it);
  --g_device_count;
}

int DeviceCount() {
  return g_device_count;
}
Device* DeviceAt(int index) {
  return g_devices[index];
}

void RunBeforeWait() {
  for (int i = 0; i < g_device_count; ++i) g_devices[i]->BeforeWait();
}

Ms EarliestTimer() {
  Ms earliest = kForever;
  for (int i = 0; i < g_device_count; ++i) earliest = std::min(earliest, g_devices[i]->NextTimer());
  return earliest;
}

void RunTimers(Ms now) {
  for (int i = 0; i < g_device_count; ++i)
    if (g_devices[i]->NextTimer() <= now) g_devices[i]->OnTimer(now);
}

Clock& TheClock() {
  return g_clock ? *g_clock : RealClock();
}
void UseClock(Clock* clock) {
  g_clock = clock;
}

Ms NowMs() {
  return TheClock().Now();
}

void WaitMs(std::uint32_t ms) {
  TheClock().Sleep(ms);
}

bool WaitFor(FunctionRef<bool()> ready, Ms deadline) {
  return TheClock().WaitUntil(ready, deadline);
}

void ServiceDevices() {
  Clock& clock = TheClock();
  clock.WaitUntil([] { return false; }, clock.Now());
}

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
    const Ms step_at = std::max(now_, std::min(event_at, timer_at));
    if (step_at > deadline || step_at == kForever) {
      if (deadline == kForever) throw Stalled{now_};
      now_ = std::max(now_, deadline);
      RunTimers(now_);
      return ready();
    }
    now_ = step_at;
    if (event_at <= timer_at && next != events_.end()) {
      auto action = std::move(next->action);
      events_.erase(next);
      action();
    } else {
      RunTimers(now_);
    }
  }
}

void VirtualClock::At(Ms at, std::function<void()> action) {
  events_.push_back(Event{std::max(at, now_), next_order_++, std::move(action)});
}

void VirtualClock::Reset() {
  now_ = 0;
  next_order_ = 0;
  waits_ = 0;
  sleeps_.clear();
  events_.clear();
}

}  // namespace pc
