// The fading chip wrapper: remembers levels, connections and the rhythm
// register, and writes the levels of the heard operators attenuated.
#include "bbsad/fading_opl.h"

#include <algorithm>
#include <cstring>

namespace bbsad {

namespace {

constexpr int kLevelBase = 0x40;       // KSL (bits 6-7) and total level (bits 0-5)
constexpr int kConnectionBase = 0xC0;  // feedback and connection (bit 0: additive)
constexpr int kRhythmRegister = 0xBD;
constexpr std::uint8_t kRhythmOn = 0x20;
constexpr std::uint8_t kTotalLevelMask = 0x3F;

// Operator offsets of each channel's modulator; its carrier is three above.
constexpr std::array<int, 9> kModulatorSlot = {0x00, 0x01, 0x02, 0x08, 0x09,
                                               0x0A, 0x10, 0x11, 0x12};
constexpr int kCarrierDistance = 3;

// Offsets 6, 7, 14 and 15 of each block of eight name no operator.
bool IsOperator(int slot) {
  return slot % 8 < 6;
}
int ChannelOf(int slot) {
  return slot / 8 * 3 + slot % 8 % 3;
}
bool IsCarrier(int slot) {
  return slot % 8 >= kCarrierDistance;
}

}  // namespace

bool FadingOpl::Heard(int slot) const {
  if (IsCarrier(slot)) return true;
  const int channel = ChannelOf(slot);
  // In rhythm mode the modulators of channels 7 and 8 sound on their own
  // (hi-hat and tom-tom); the bass drum on channel 6 is heard through its carrier.
  if ((rhythm_ & kRhythmOn) && channel >= 6) return channel != 6;
  return (connection_[channel] & 1) != 0;
}

void FadingOpl::WriteLevel(int slot) {
  const std::uint8_t raw = levels_[slot];
  int level = raw & kTotalLevelMask;
  if (Heard(slot)) level = std::min(level + attenuation_, static_cast<int>(kTotalLevelMask));
  chip_.write(kLevelBase + slot, (raw & ~kTotalLevelMask) | level);
}

void FadingOpl::WriteChannelLevels(int channel) {
  WriteLevel(kModulatorSlot[channel]);
  WriteLevel(kModulatorSlot[channel] + kCarrierDistance);
}

void FadingOpl::write(int reg, int val) {
  const auto byte = static_cast<std::uint8_t>(val);
  if (reg >= kLevelBase && reg < kLevelBase + kSlots && IsOperator(reg - kLevelBase)) {
    levels_[reg - kLevelBase] = byte;
    WriteLevel(reg - kLevelBase);
    return;
  }
  chip_.write(reg, val);
  if (reg >= kConnectionBase && reg < kConnectionBase + kChannels) {
    const int channel = reg - kConnectionBase;
    const bool changed = ((connection_[channel] ^ byte) & 1) != 0;
    connection_[channel] = byte;
    // Which operators are heard has changed: their levels must follow.
    if (changed && attenuation_ > 0) WriteChannelLevels(channel);
  } else if (reg == kRhythmRegister) {
    const bool changed = ((rhythm_ ^ byte) & kRhythmOn) != 0;
    rhythm_ = byte;
    if (changed && attenuation_ > 0)
      for (int channel = 6; channel < kChannels; ++channel) WriteChannelLevels(channel);
  }
}

void FadingOpl::init() {
  levels_.fill(0);
  connection_.fill(0);
  rhythm_ = 0;
  chip_.init();
}

void FadingOpl::update(short* buf, int samples) {
  if (FadedOut()) {
    std::memset(buf, 0, sizeof(short) * 2 * static_cast<std::size_t>(samples));
    return;
  }
  chip_.update(buf, samples);
}

void FadingOpl::Step() {
  if (attenuation_ >= kMaxAttenuation) return;
  ++attenuation_;
  for (int channel = 0; channel < kChannels; ++channel) WriteChannelLevels(channel);
}

}  // namespace bbsad
