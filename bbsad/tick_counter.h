// TickCounter: where the PC timer's ticks fall in a stream of samples, so the
// song advances by the 18.2065 Hz tick however the sound system slices its buffers.
#pragma once

#include <cstdint>

namespace bbsad {

// The timer chip divides 1,193,182 Hz by 65,536. Time is counted in units of
// 1 / (1,193,182 * sample rate) s: a sample is 1,193,182 units and a tick is
// 65,536 * sample rate units, so no fraction is ever lost (2422.2 samples a
// tick at 44,100 Hz).
class TickCounter {
 public:
  static constexpr std::int64_t kTimerInputHz = 1'193'182;
  static constexpr std::int64_t kTimerDivisor = 65'536;

  explicit constexpr TickCounter(std::int64_t sample_rate_hz)
      : tick_units_(kTimerDivisor * sample_rate_hz) {}

  // A tick is due before the next sample (the first one at once).
  constexpr bool Due() const { return units_to_tick_ <= 0; }
  // Takes the due tick; the next one falls a tick period later.
  constexpr void TakeTick() { units_to_tick_ += tick_units_; }
  // Samples that can be rendered before the next tick is due (at least 1 when none is due).
  constexpr std::int64_t SamplesUntilTick() const {
    return Due() ? 0 : (units_to_tick_ + kTimerInputHz - 1) / kTimerInputHz;
  }
  // Counts samples rendered, at most SamplesUntilTick() of them.
  constexpr void Advance(std::int64_t samples) { units_to_tick_ -= samples * kTimerInputHz; }

 private:
  std::int64_t tick_units_;
  std::int64_t units_to_tick_ = 0;
};

}  // namespace bbsad
