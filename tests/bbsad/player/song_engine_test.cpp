// The song engine on a recording chip: where the ticks fall among the
// samples, the register writes of a small module's first ticks, the fade's
// levels tick by tick, the silence after it and after Stop. With the intro's
// own song built, that song too, through the emulated chip.
#include "bbsad/song_engine.h"

#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bbsad/assets.h"
#include "bbsad/tick_counter.h"
#include "support/recording_opl.h"

namespace bbsad {
namespace {

using test_support::RecordingOpl;

// The sample at which tick k (from 0) is run: a tick is 65,536 periods of the
// 1,193,182 Hz timer input, and 44,100 samples pass a second.
std::int64_t TickFrame(std::int64_t k) {
  // Adding the divisor less one rounds the division up, so a tick runs on the first sample not
  // before its exact time: tick 1 is due at 2422.21 and runs at 2423, tick 2 at 4844.42 and runs
  // at 4845. The 64-bit k comes first because 65,536 * 44,100 alone overflows a signed 32-bit
  // integer.
  return (k * 65'536 * 44'100 + 1'193'182 - 1) / 1'193'182;
}

TEST(TickCounter, TicksAt18Point2065HzWithTheFractionCarried) {
  struct Case {
    const char* name;
    int min_chunk;
    int max_chunk;
  };
  const Case cases[] = {
      {"SDL-sized buffers", 1024, 1024},
      {"one sample at a time", 1, 1},
      {"ragged buffers", 1, 5000},
  };
  constexpr std::int64_t kHour = 3600LL * kSampleRate_hz;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickCounter counter(kSampleRate_hz);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> chunk(c.min_chunk, c.max_chunk);
    const std::int64_t total = c.min_chunk == 1 && c.max_chunk == 1 ? kHour / 60 : kHour;
    std::int64_t frame = 0;
    std::vector<std::int64_t> tick_frames;
    while (frame < total) {
      // Trimming the last chunk makes frame end exactly on total, which the rate check below
      // divides by.
      std::int64_t left = std::min<std::int64_t>(chunk(random), total - frame);
      while (left > 0) {
        // Due is asked before any sample passes, so the first tick lands on frame 0, and a tick
        // due exactly at a chunk's end is taken when the next chunk begins.
        if (counter.Due()) {
          counter.TakeTick();
          tick_frames.push_back(frame);
          continue;
        }
        const std::int64_t run = std::min(left, counter.SamplesUntilTick());
        // A run of 0 would leave both left and the counter where they are, and the loop would
        // never end.
        ASSERT_GE(run, 1);
        counter.Advance(run);
        frame += run;
        left -= run;
      }
    }
    ASSERT_GT(tick_frames.size(), 2u);
    // Exact positions show that the fraction is carried: rounding each period up to 2423 by itself
    // would put tick 2 at 4846, not 4845.
    for (std::size_t k = 0; k < tick_frames.size(); ++k)
      if (tick_frames[k] != TickFrame(static_cast<std::int64_t>(k))) {
        ADD_FAILURE() << "tick " << k << " at " << tick_frames[k];
        break;
      }
    for (std::size_t k = 1; k < tick_frames.size(); ++k) {
      const std::int64_t gap = tick_frames[k] - tick_frames[k - 1];
      if (gap != 2422 && gap != 2423) {
        ADD_FAILURE() << "gap of " << gap << " before tick " << k;
        break;
      }
    }
    const double seconds = static_cast<double>(total) / kSampleRate_hz;
    // The tolerance is one tick over the whole run, because the tick at frame 0 can make the count
    // exceed time times rate by up to one.
    EXPECT_NEAR(static_cast<double>(tick_frames.size()) / seconds, 1193182.0 / 65536.0,
                1.0 / seconds);
  }
}

// A one-pattern module built from named fields: instrument records, the
// order list "pattern 0, end", and the pattern's cells.
struct Instrument {
  std::uint8_t carrier_character = 0x01;
  std::uint8_t modulator_character = 0x01;
  // Levels are attenuations: 0 is the loudest, and the fade raises them towards 63.
  std::uint8_t carrier_level = 0;
  std::uint8_t modulator_level = 0;
  std::uint8_t attack_decay = 0xF0;
  std::uint8_t sustain_release = 0x0F;
  std::uint8_t connection = 0;  // 0xC0: bit 0 set is additive
};
// Row must be 0 to 63 and channel 0 to 8, the 64 * 18 bytes of the one pattern; BuildModule does
// not check them.
struct Cell {
  int row = 0;
  int channel = 0;
  std::uint8_t note = 0;
  std::uint8_t effect = 0;
};
constexpr std::uint8_t kKeyOff = 0x7F;

std::vector<std::uint8_t> BuildModule(const std::vector<Instrument>& instruments,
                                      const std::vector<Cell>& cells) {
  // The instrument area is 128 records of 12 bytes; 51 order bytes and one pattern of 1152 bytes
  // follow, 2739 in all.
  constexpr int kOrders = 1536;
  constexpr int kPatterns = kOrders + 51;
  std::vector<std::uint8_t> module(kPatterns + 1152, 0);
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    const Instrument& in = instruments[i];
    std::uint8_t* record = &module[12 * i];
    record[0] = in.carrier_character;
    record[1] = in.modulator_character;
    record[2] = in.carrier_level;
    record[3] = in.modulator_level;
    record[4] = record[5] = in.attack_decay;
    record[6] = record[7] = in.sustain_release;
    record[8] = in.connection;
  }
  for (int order = 0; order < 51; ++order) module[kOrders + order] = order == 0 ? 0 : 0xFF;
  for (const Cell& cell : cells) {
    // A row is 18 bytes, two for each of nine channels: row 1, channel 0 starts at 1587 + 18 =
    // 1605.
    const int at = kPatterns + cell.row * 18 + cell.channel * 2;
    module[at] = cell.note;
    module[at + 1] = cell.effect;
  }
  return module;
}

// Channel 0 plays instrument 0 (FM), channel 1 instrument 1 (additive).
const std::vector<Instrument> kTwoVoices = {
    {.carrier_level = 4, .modulator_level = 0x10, .connection = 0x00},
    {.carrier_level = 8, .modulator_level = 12, .connection = 0x01},
};
const std::vector<Cell> kTwoNotes = {
    {.row = 0, .channel = 0, .note = 49},  // block 4, F-number 363
    {.row = 0, .channel = 1, .note = 53},  // block 4, F-number 458
    {.row = 1, .channel = 0, .note = kKeyOff},
};

class SongEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = BuildModule(kTwoVoices, kTwoNotes);
    ASSERT_EQ(module.size(), 2739u) << "the smallest module the player takes";
    ASSERT_TRUE(engine.Load(module));
    // Drops anything recorded up to here, so the tests see only what follows loading.
    chip.writes.clear();
  }
  // Renders one frame at a time until `ticks` have run; returns the last buffer.
  void RenderUntilTicks(std::uint64_t ticks) {
    while (engine.ticks() < ticks) engine.Render(frame, 1);
  }
  RecordingOpl chip;
  // Must stay below chip: members are initialised in order of declaration, and the engine is built
  // on the chip.
  SongEngine engine{chip};
  std::vector<std::uint8_t> module;
  std::int16_t frame[2] = {0, 0};
};

TEST_F(SongEngineTest, SilentAndStillUntilStarted) {
  // The -1 fill shows that Render itself writes the zeros, here and in the other silence checks.
  std::vector<std::int16_t> buffer(2 * 4096, -1);
  engine.Render(buffer.data(), 4096);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 2 * 4096);
  EXPECT_EQ(engine.ticks(), 0u);
  EXPECT_TRUE(chip.writes.empty());
}

TEST_F(SongEngineTest, FirstTicksOfASmallModule) {
  engine.Start();
  std::vector<std::int16_t> buffer(2 * 5000);
  // Ragged buffers, as a sound system hands them out.
  engine.Render(buffer.data(), 1000);
  // Ends at 2423 frames, samples 0 to 2422, so tick 1 falls on the first sample of the next
  // buffer, while tick 2 falls inside it.
  engine.Render(buffer.data(), 1423);
  engine.Render(buffer.data(), 2577);
  EXPECT_EQ(engine.ticks(), 3u) << "ticks at samples 0, 2423 and 4845";
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 2 * 2577, RecordingOpl::kTone), 2 * 2577);

  // A note takes three writes: key cleared, low F-number byte, then key bit 0x20 with the block
  // and the high F-number bits. For 363 (0x16B) in block 4 these are 0x00, 0x6B and 0x31; key off
  // leaves 0x11.
  struct Expected {
    std::int64_t frame;
    int reg;
    int val;
  };
  // Row 0 on tick 0; tick 1 waits (two ticks a row); row 1 on tick 2.
  const Expected expected[] = {
      {0, 0xB0, 0x00},
      {0, 0xA0, 363 & 0xFF},
      {0, 0xB0, 0x20 | 4 << 2 | 363 >> 8},
      {0, 0xB1, 0x00},
      {0, 0xA1, 458 & 0xFF},
      {0, 0xB1, 0x20 | 4 << 2 | 458 >> 8},
      {TickFrame(2), 0xB0, 4 << 2 | 363 >> 8},  // key off
  };
  // Fatal on a mismatch, since the loop below indexes both lists by the same i.
  ASSERT_EQ(chip.writes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chip.writes[i].frame, expected[i].frame);
    EXPECT_EQ(chip.writes[i].reg, expected[i].reg);
    EXPECT_EQ(chip.writes[i].val, expected[i].val);
  }
}

TEST_F(SongEngineTest, TicksFallOnTheirSamples) {
  struct Case {
    int frames_rendered;
    std::uint64_t ticks;
  };
  // A tick runs just before its sample is rendered, so it takes one frame more than its position:
  // 2423 frames stop short of sample 2423, and the 2424th brings the second tick.
  const Case cases[] = {{1, 1}, {2423, 1}, {2424, 2}, {4845, 2}, {4846, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames_rendered);
    RecordingOpl fresh_chip;
    SongEngine fresh(fresh_chip);
    ASSERT_TRUE(fresh.Load(module));
    fresh.Start();
    for (int i = 0; i < c.frames_rendered; ++i) fresh.Render(frame, 1);
    EXPECT_EQ(fresh.ticks(), c.ticks);
  }
}

TEST_F(SongEngineTest, FadeTurnsTheHeardOperatorsDownOneStepATick) {
  engine.Start();
  RenderUntilTicks(1);
  EXPECT_EQ(chip.regs[0x43], 4);
  engine.FadeOut();
  EXPECT_EQ(engine.attenuation(), 0) << "the fade starts with the next tick";
  // The 64 ticks up to step 63 cover only 32 rows, so the pattern does not come round and play row
  // 0 again during the fade.
  for (int step = 1; step <= 63; ++step) {
    SCOPED_TRACE(step);
    RenderUntilTicks(1 + step);
    EXPECT_EQ(engine.attenuation(), step);
    // Channel 0 is FM: only its carrier (slot 3) is heard.
    EXPECT_EQ(chip.regs[0x43], std::min(4 + step, 63));
    // In FM the modulator shapes the tone and is not heard itself; turning it down would change
    // the timbre, so its level must stay.
    EXPECT_EQ(chip.regs[0x40], 0x10);
    // Channel 1 is additive: both its operators (slots 1 and 4).
    EXPECT_EQ(chip.regs[0x44], std::min(8 + step, 63));
    EXPECT_EQ(chip.regs[0x41], std::min(12 + step, 63));
  }
  std::vector<std::int16_t> buffer(2 * 10000, -1);
  engine.Render(buffer.data(), 10000);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 2 * 10000) << "silent after step 63";
  EXPECT_EQ(engine.attenuation(), 63);
}

TEST_F(SongEngineTest, TheSongLoopsFromItsFirstOrder) {
  engine.Start();
  RenderUntilTicks(300);
  int notes_on_channel_0 = 0;
  for (const RecordingOpl::Write& w : chip.writes)
    if (w.reg == 0xB0 && (w.val & 0x20)) ++notes_on_channel_0;
  EXPECT_EQ(notes_on_channel_0, 3) << "64 rows of 2 ticks: row 0 at ticks 0, 128 and 256";
}

TEST_F(SongEngineTest, StopClearsTheChipAndLeavesSilence) {
  engine.Start();
  // Channel 1 has no key off in the module, so its key is still down when Stop is called.
  RenderUntilTicks(5);
  const int inits = chip.inits;
  engine.Stop();
  EXPECT_EQ(chip.inits, inits + 1);
  EXPECT_EQ(chip.regs[0xB1], 0) << "no key left on";
  const std::size_t writes = chip.writes.size();
  std::vector<std::int16_t> buffer(2 * 50000, -1);
  engine.Render(buffer.data(), 50000);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 2 * 50000);
  EXPECT_EQ(chip.writes.size(), writes);
  EXPECT_EQ(engine.ticks(), 5u);
}

TEST(SongEngine, AModuleThePlayerRefusesStaysSilent) {
  RecordingOpl chip;
  SongEngine engine(chip);
  // One byte less than the smallest module.
  const std::vector<std::uint8_t> too_short(2738, 0);
  EXPECT_FALSE(engine.Load(too_short));
  engine.Start();
  std::vector<std::int16_t> buffer(2 * 5000, -1);
  engine.Render(buffer.data(), 5000);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 2 * 5000);
  EXPECT_EQ(engine.ticks(), 0u);
}

// Needs at least one sample: an empty vector divides 0 by 0 and gives NaN.
double Rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(IntroSongOnTheEmulatedChip, PlaysAndFadesAbout47Decibels) {
  CNemuopl chip(kSampleRate_hz);
  SongEngine engine(chip);
  ASSERT_TRUE(engine.Load(IntroSong));
  engine.Start();
  std::vector<std::int16_t> before(2 * 5 * kSampleRate_hz);
  engine.Render(before.data(), 5 * kSampleRate_hz);
  const double loud = Rms(before);
  EXPECT_GT(loud, 300.0) << "the song is heard";

  engine.FadeOut();
  // The samples heard at each attenuation, 0 (before the first step) to 63.
  std::vector<std::vector<std::int16_t>> heard(64);
  std::int16_t one[2] = {0, 0};
  int after_last_step = 0;
  while (after_last_step < 2000) {
    // One frame at a time, because a tick may change the attenuation between any two frames; the
    // tick comes before its sample, so the value read afterwards is the one this frame was
    // rendered with.
    engine.Render(one, 1);
    heard[engine.attenuation()].insert(heard[engine.attenuation()].end(), one, one + 2);
    if (engine.attenuation() == 63) ++after_last_step;
  }
  // The shortest gap between ticks is 2422 frames of two samples. Step 0 is left out because the
  // fade may be asked for partway through a tick, step 63 because the loop stops after 2000 frames
  // of it.
  for (int step = 1; step < 63; ++step) EXPECT_GE(heard[step].size(), 2u * 2422) << step;
  const double last_heard = Rms(heard[62]);
  // The floor of 1e-9 keeps the ratio finite if step 62 is already silent. An OPL level step is
  // 0.75 dB, so 62 steps make 46.5 dB; the limit of 35 leaves room for operators that reach 63
  // early and for the music's own changes in loudness.
  const double drop_db = 20 * std::log10(loud / std::max(last_heard, 1e-9));
  EXPECT_GT(drop_db, 35.0);
  EXPECT_EQ(Rms(heard[63]), 0.0) << "silent after the 63rd step";
  std::printf("fade: %.1f dB from the song's level to the last step heard\n", drop_db);
}

}  // namespace
}  // namespace bbsad
