// The fading chip wrapper: which operators it turns down, by how much, when
// it rewrites them, and the silence at the end of the fade.
#include "bbsad/fading_opl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_opl.h"

namespace bbsad {
namespace {

using test_support::RecordingOpl;

// Operator offsets within a register group, by channel. They come in three runs of three, with
// each carrier three above its modulator: channel 3 has its modulator at 0x08 and its carrier at
// 0x0B.
constexpr std::array<int, 9> kModulator = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
int CarrierOf(int channel) {
  return kModulator[channel] + 3;
}
// The whole register: the low six bits are the level, where a higher number is quieter and 63 is
// the quietest, and the top two are the KSL bits.
int Level(const RecordingOpl& chip, int slot) {
  return chip.regs[0x40 + slot];
}

// Bit 0 of the 0xC0 register selects additive mode, in which the modulator is heard directly and
// must fade too. On an FM channel it only shapes the carrier, so turning it down would change the
// timbre instead of the volume.
TEST(FadingOpl, TurnsDownTheOperatorsThatAreHeardStepByStep) {
  struct Case {
    const char* name;
    int channel;
    int connection;  // 0xC0 value
    bool modulator_heard;
  };
  const Case cases[] = {
      {"FM channel 0: the carrier only", 0, 0x0E, false},
      {"additive channel 1: both operators", 1, 0x0F, true},
      {"FM channel 5", 5, 0x00, false},
      {"additive channel 8", 8, 0x01, true},
  };
  constexpr int kModulatorLevel = 0x80 | 10;  // KSL bits stay as written
  constexpr int kCarrierLevel = 0x40 | 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOpl chip;
    FadingOpl fader(chip);
    fader.write(0xC0 + c.channel, c.connection);
    fader.write(0x40 + kModulator[c.channel], kModulatorLevel);
    fader.write(0x40 + CarrierOf(c.channel), kCarrierLevel);
    EXPECT_EQ(Level(chip, kModulator[c.channel]), kModulatorLevel) << "no fade: as written";
    EXPECT_EQ(Level(chip, CarrierOf(c.channel)), kCarrierLevel);
    // Runs past 63 to show that the attenuation stops there. The carrier, starting at 20, reaches
    // 63 at step 43, and an audible modulator, starting at 10, at step 53.
    for (int step = 1; step <= 70; ++step) {
      SCOPED_TRACE(step);
      fader.Step();
      const int attenuation = std::min(step, 63);
      EXPECT_EQ(fader.attenuation(), attenuation);
      EXPECT_EQ(Level(chip, CarrierOf(c.channel)), 0x40 | std::min(20 + attenuation, 63));
      EXPECT_EQ(Level(chip, kModulator[c.channel]),
                c.modulator_heard ? 0x80 | std::min(10 + attenuation, 63) : kModulatorLevel);
    }
    EXPECT_TRUE(fader.FadedOut());
  }
}

TEST(FadingOpl, LevelsWrittenDuringTheFadeAreAttenuatedToo) {
  RecordingOpl chip;
  FadingOpl fader(chip);
  for (int i = 0; i < 5; ++i) fader.Step();
  fader.write(0x43, 30);  // channel 0's carrier: the player sets a new level
  EXPECT_EQ(Level(chip, 3), 35);
  fader.write(0x40, 30);  // its modulator on an FM channel: not heard
  EXPECT_EQ(Level(chip, 0), 30);
  // 62 + 5 would be 67, which overflows the six level bits into the KSL bits, so the sum has to be
  // capped before the two are joined.
  fader.write(0x43, 0xC0 | 62);
  EXPECT_EQ(Level(chip, 3), 0xC0 | 63) << "capped at 63";
}

// The fader has to remember each level as the player wrote it. The chip holds only the attenuated
// value, and going from 10 to 14 and back to 10 needs the original.
TEST(FadingOpl, AChangeOfConnectionOrRhythmModeRewritesTheLevels) {
  RecordingOpl chip;
  FadingOpl fader(chip);
  for (int channel = 0; channel < 9; ++channel) {
    fader.write(0x40 + kModulator[channel], 10);
    fader.write(0x40 + CarrierOf(channel), 10);
  }
  for (int i = 0; i < 4; ++i) fader.Step();
  EXPECT_EQ(Level(chip, kModulator[2]), 10);
  fader.write(0xC2, 0x01);  // channel 2 turns additive: its modulator is heard now
  EXPECT_EQ(chip.regs[0xC2], 0x01);
  EXPECT_EQ(Level(chip, kModulator[2]), 14);
  fader.write(0xC2, 0x00);
  EXPECT_EQ(Level(chip, kModulator[2]), 10);

  // Rhythm mode: hi-hat and tom-tom are the modulators of channels 7 and 8;
  // the bass drum on channel 6 sounds through its carrier.
  fader.write(0xBD, 0x20);
  EXPECT_EQ(chip.regs[0xBD], 0x20);
  EXPECT_EQ(Level(chip, kModulator[6]), 10);
  EXPECT_EQ(Level(chip, kModulator[7]), 14);
  EXPECT_EQ(Level(chip, kModulator[8]), 14);
  fader.write(0xBD, 0x00);
  EXPECT_EQ(Level(chip, kModulator[7]), 10);
}

TEST(FadingOpl, OtherRegistersPassUnchanged) {
  RecordingOpl chip;
  FadingOpl fader(chip);
  for (int i = 0; i < 10; ++i) fader.Step();
  // Drops the writes made so far, so that the count at the end covers just the nine registers
  // below.
  chip.writes.clear();
  // 0x46, 0x47 and 0x4E lie in the level range but belong to no operator, so even after ten steps
  // their value must arrive unattenuated.
  for (int reg : {0x20, 0x46, 0x47, 0x4E, 0x60, 0xA0, 0xB0, 0xE3, 0x105}) {
    SCOPED_TRACE(reg);
    fader.write(reg, 0x2A);
    EXPECT_EQ(chip.regs[reg], 0x2A);
  }
  EXPECT_EQ(chip.writes.size(), 9u) << "one write each, nothing rewritten";
}

TEST(FadingOpl, SilentOnceTheFadeIsComplete) {
  RecordingOpl chip;
  FadingOpl fader(chip);
  std::vector<short> buffer(2 * 64, -1);
  for (int step = 0; step <= 63; ++step) {
    SCOPED_TRACE(step);
    // Rendering comes before Step, so each pass runs at attenuation step: 62 still gives the
    // chip's tone and 63 gives zeros. The buffer holds the previous pass's tone by then, so the
    // zeros must really be written.
    fader.update(buffer.data(), 64);
    const short expected = step < 63 ? RecordingOpl::kTone : 0;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), expected), 128);
    fader.Step();
  }
}

TEST(FadingOpl, InitForgetsTheLevelsAndResetsTheChip) {
  RecordingOpl chip;
  FadingOpl fader(chip);
  fader.write(0x43, 20);
  fader.write(0xC0, 1);
  fader.init();
  EXPECT_EQ(chip.inits, 1);
  // A remembered level of 20 would give 21 here, and a remembered additive connection would raise
  // the modulator to 1.
  fader.Step();
  EXPECT_EQ(Level(chip, 3), 1) << "from the cleared level";
  EXPECT_EQ(Level(chip, 0), 0) << "connection forgotten: FM, modulator not heard";
}

}  // namespace
}  // namespace bbsad
