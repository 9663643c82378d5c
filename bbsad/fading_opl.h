// FadingOpl: a Copl that sits between the song player and the FM chip and
// turns the chip down in 0.75 dB steps for the intro's fade-out.
#pragma once

#include <adplug/opl.h>

#include <array>
#include <cstdint>

namespace bbsad {

// The player keeps writing the levels it wants; this wrapper remembers them
// and writes them attenuated to the operators that are heard, so the fade
// works whatever the song does meanwhile.
class FadingOpl final : public Copl {
 public:
  // Total level is 6 bits, 0.75 dB a step: 63 steps give about 47 dB.
  static constexpr int kMaxAttenuation = 63;

  explicit FadingOpl(Copl& chip) : chip_(chip) { currType = chip.gettype(); }

  void write(int reg, int val) override;
  void init() override;
  // Renders through the chip, or silence once the fade is complete: level 63
  // still leaves the channels faintly audible.
  void update(short* buf, int samples) override;

  // One step quieter (up to kMaxAttenuation); every heard level is rewritten.
  void Step();
  int attenuation() const { return attenuation_; }
  bool FadedOut() const { return attenuation_ >= kMaxAttenuation; }

 private:
  static constexpr int kSlots = 0x16;  // operator offsets 0x00..0x15
  static constexpr int kChannels = 9;

  bool Heard(int slot) const;
  void WriteLevel(int slot);
  void WriteChannelLevels(int channel);

  Copl& chip_;
  std::array<std::uint8_t, kSlots> levels_{};         // as the player wrote 0x40+slot
  std::array<std::uint8_t, kChannels> connection_{};  // as the player wrote 0xC0+channel
  std::uint8_t rhythm_ = 0;                           // as the player wrote 0xBD
  int attenuation_ = 0;
};

}  // namespace bbsad
