// The intro's embedded song: its layout, the instruments its patterns use, and the song played
// by AdPlug's HSC player onto the recording chip, its writes followed tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/song/song_log.h"

namespace bbsad {
extern const std::array<std::uint8_t, 14259> IntroSong;
}

namespace {

constexpr std::size_t kModuleBytes = 14259;
constexpr int kInstrumentBytes = 12;
constexpr int kOrderOffset = 1536;
constexpr int kOrderBytes = 51;
constexpr int kOrderEntries = 32;
constexpr int kPatternOffset = 1587;
constexpr int kPatternCount = 11;
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr std::uint8_t kEndOfSong = 0xFF;
constexpr std::uint8_t kKeyOff = 0x7F;
constexpr int kKeyOnBit = 0x20;
constexpr double kTicksPerSecond = 18.2;
constexpr long kShortestPassTicks = static_cast<long>(90 * kTicksPerSecond);
constexpr long kLongestPassTicks = static_cast<long>(240 * kTicksPerSecond);

std::uint8_t OrderEntry(int index) {
  return bbsad::IntroSong[kOrderOffset + index];
}

struct CellBytes {
  std::uint8_t note = 0;
  std::uint8_t effect = 0;
};

CellBytes CellAt(int pattern, int row, int channel) {
  const std::size_t at =
      kPatternOffset + pattern * kRows * kChannels * 2 + row * kChannels * 2 + channel * 2;
  return {bbsad::IntroSong[at], bbsad::IntroSong[at + 1]};
}

bool InstrumentIsEmpty(int instrument) {
  const auto* record = &bbsad::IntroSong[instrument * kInstrumentBytes];
  return std::all_of(record, record + kInstrumentBytes, [](std::uint8_t b) { return b == 0; });
}

TEST(SongModule, EmbeddedBytesAreTheBuiltModuleOfElevenPatterns) {
  std::ifstream in(INTRO_SONG_FILE, std::ios::binary);
  ASSERT_TRUE(in) << INTRO_SONG_FILE;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), kModuleBytes);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), bbsad::IntroSong.begin()));
  EXPECT_EQ((kModuleBytes - kPatternOffset) % (kRows * kChannels * 2), 0u);
  EXPECT_EQ((kModuleBytes - kPatternOffset) / (kRows * kChannels * 2), 11u);
}

TEST(SongModule, OrderListIsThirtyTwoPatternsThenTheEnd) {
  for (int i = 0; i < kOrderEntries; ++i) {
    SCOPED_TRACE("order " + std::to_string(i));
    EXPECT_LT(OrderEntry(i), kPatternCount);
  }
  for (int i = kOrderEntries; i < kOrderBytes; ++i) {
    SCOPED_TRACE("order " + std::to_string(i));
    EXPECT_EQ(OrderEntry(i), kEndOfSong);
  }
}

TEST(SongModule, EveryPatternIsPlayed) {
  std::set<int> played;
  for (int i = 0; i < kOrderEntries; ++i) played.insert(OrderEntry(i));
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    SCOPED_TRACE("pattern " + std::to_string(pattern));
    EXPECT_TRUE(played.count(pattern));
  }
}

// Walks the order list as the player does (each channel starts on the instrument of its own
// number) and checks every cell it reaches.
TEST(SongModule, CellsAreValidAndNotesUseDefinedInstruments) {
  std::array<int, kChannels> instrument{};
  for (int c = 0; c < kChannels; ++c) instrument[c] = c;
  std::set<int> used;
  for (int order = 0; order < kOrderEntries; ++order) {
    const int pattern = OrderEntry(order);
    for (int row = 0; row < kRows; ++row) {
      bool pattern_break = false;
      for (int c = 0; c < kChannels; ++c) {
        const CellBytes cell = CellAt(pattern, row, c);
        SCOPED_TRACE("order " + std::to_string(order) + " pattern " + std::to_string(pattern) +
                     " row " + std::to_string(row) + " channel " + std::to_string(c));
        if (cell.note & 0x80) {
          ASSERT_LT(cell.effect, 128);
          instrument[c] = cell.effect;
          EXPECT_FALSE(InstrumentIsEmpty(instrument[c]));
          continue;
        }
        EXPECT_TRUE(cell.note <= 96 || cell.note == kKeyOff) << int(cell.note);
        const int code = cell.effect >> 4;
        const bool usable = cell.effect == 0 || cell.effect == 1 || code == 0x1 || code == 0x2 ||
                            code == 0x6 || code == 0xA || code == 0xB || code == 0xC || code == 0xF;
        EXPECT_TRUE(usable) << "effect " << int(cell.effect);
        if (cell.effect == 1) pattern_break = true;
        if (cell.note >= 1 && cell.note <= 96) {
          EXPECT_FALSE(InstrumentIsEmpty(instrument[c])) << "instrument " << instrument[c];
          used.insert(instrument[c]);
        }
      }
      if (pattern_break) break;
    }
  }
  for (const int i : used) {
    SCOPED_TRACE("instrument " + std::to_string(i));
    const auto* record = &bbsad::IntroSong[i * kInstrumentBytes];
    EXPECT_LE(record[9], 3);          // carrier waveform
    EXPECT_LE(record[10], 3);         // modulator waveform
    EXPECT_LT(record[8], 0x10);       // feedback and connection only
    EXPECT_EQ(record[11] & 0x0F, 0);  // the player keeps the high nibble alone
  }
}

using Write = std::pair<int, int>;

// Modulator slot of each channel; its carrier is 3 slots up.
constexpr std::array<int, kChannels> kModulatorSlot = {0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr int kSlideStepLimit = 15;

// What a channel's note starts with: every register that shapes its sound.
struct KeyOn {
  long tick = 0;
  int channel = 0;
  std::vector<int> registers;
};

// Follows the song's register writes in order, with a register file of its own, and keeps
// each key-on and every held note whose F-number jumps or whose block changes: a slide run out
// of range.
class NoteWatch {
 public:
  // From the registers as the chip holds them now.
  explicit NoteWatch(const std::array<std::uint8_t, 0x200>& chip_registers) {
    std::copy_n(chip_registers.begin(), registers_.size(), registers_.begin());
  }

  void Follow(long tick, int reg, int val) {
    const int previous = registers_[reg & 0xFF];
    registers_[reg & 0xFF] = val;
    if (reg < 0xB0 || reg >= 0xB0 + kChannels) return;
    const int channel = reg - 0xB0;
    const int fnumber = registers_[0xA0 + channel] | (val & 0x03) << 8;
    if ((val & kKeyOnBit) && !(previous & kKeyOnBit)) {
      key_ons_.push_back({tick, channel, Snapshot(channel)});
    } else if ((val & kKeyOnBit) && (previous & kKeyOnBit)) {
      const bool block_changed = ((val ^ previous) & 0x1C) != 0;
      const int step = fnumber - held_fnumber_[channel];
      if (block_changed || step > kSlideStepLimit || step < -kSlideStepLimit) ++slide_faults_;
    }
    held_fnumber_[channel] = fnumber;
  }

  const std::vector<KeyOn>& key_ons() const { return key_ons_; }
  long slide_faults() const { return slide_faults_; }

 private:
  std::vector<int> Snapshot(int channel) const {
    std::vector<int> snapshot;
    for (const int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
      snapshot.push_back(registers_[base + kModulatorSlot[channel]]);
      snapshot.push_back(registers_[base + kModulatorSlot[channel] + 3]);
    }
    for (const int base : {0xA0, 0xB0, 0xC0}) snapshot.push_back(registers_[base + channel]);
    return snapshot;
  }

  std::array<int, 256> registers_{};
  std::array<int, kChannels> held_fnumber_{};
  std::vector<KeyOn> key_ons_;
  long slide_faults_ = 0;
};

struct Playback {
  long pass_ticks = 0;
  std::vector<std::vector<Write>> ticks;  // two passes
  std::vector<KeyOn> key_ons;             // two passes
  long slide_faults = 0;
};

// Plays two passes of the song onto the recording chip, then follows its writes tick by tick
// from the registers as the load left them.
Playback PlayTwoPasses() {
  const song::SongLog log = song::RecordSong(bbsad::IntroSong, 2);
  Playback result;
  if (!log.loaded || log.pass_ticks == 0) return result;
  result.pass_ticks = log.pass_ticks;
  result.ticks.resize(2 * static_cast<std::size_t>(log.pass_ticks));
  std::array<std::uint8_t, 0x200> loaded{};
  for (const song::ChipWrite& write : log.writes)
    if (write.tick == song::ChipWrite::kLoadTick)
      loaded[write.reg & 0x1FF] = static_cast<std::uint8_t>(write.val);
  NoteWatch watch(loaded);
  for (const song::ChipWrite& write : log.writes) {
    if (write.tick == song::ChipWrite::kLoadTick) continue;
    result.ticks[write.tick].push_back({write.reg, write.val});
    watch.Follow(write.tick, write.reg, write.val);
  }
  result.key_ons = watch.key_ons();
  result.slide_faults = watch.slide_faults();
  return result;
}

TEST(SongPlayback, OnePassLastsBetweenOneAndAHalfAndFourMinutes) {
  const Playback playback = PlayTwoPasses();
  EXPECT_GE(playback.pass_ticks, kShortestPassTicks);
  EXPECT_LE(playback.pass_ticks, kLongestPassTicks);
}

TEST(SongPlayback, AtLeastSixChannelsPlayNotes) {
  const Playback playback = PlayTwoPasses();
  std::array<long, kChannels> notes{};
  for (const KeyOn& key_on : playback.key_ons)
    if (key_on.tick < playback.pass_ticks) ++notes[key_on.channel];
  const auto playing = std::count_if(notes.begin(), notes.end(), [](long n) { return n > 0; });
  EXPECT_GE(playing, 6);
}

TEST(SongPlayback, NoNoteFreeStretchOfASecond) {
  const Playback playback = PlayTwoPasses();
  ASSERT_GT(playback.pass_ticks, 0);
  long last = 0;
  long longest_gap = 0;
  for (const KeyOn& key_on : playback.key_ons) {
    longest_gap = std::max(longest_gap, key_on.tick - last);
    last = key_on.tick;
  }
  longest_gap = std::max(longest_gap, 2 * playback.pass_ticks - last);
  EXPECT_LT(longest_gap, static_cast<long>(kTicksPerSecond));
}

TEST(SongPlayback, SlidesStayInsideTheFnumberRange) {
  const Playback playback = PlayTwoPasses();
  ASSERT_GT(playback.pass_ticks, 0);
  EXPECT_EQ(playback.slide_faults, 0);
}

// The song loops with no reset of the player, so the second pass must sound as the first did:
// the same writes tick by tick, and every note starting on the same instrument, level, pitch.
TEST(SongPlayback, SecondPassRepeatsTheFirst) {
  const Playback playback = PlayTwoPasses();
  ASSERT_GT(playback.pass_ticks, 0);
  ASSERT_EQ(playback.ticks.size(), static_cast<std::size_t>(2 * playback.pass_ticks));
  for (long t = 0; t < playback.pass_ticks; ++t) {
    SCOPED_TRACE("tick " + std::to_string(t));
    ASSERT_EQ(playback.ticks[t], playback.ticks[playback.pass_ticks + t]);
  }
  std::vector<const KeyOn*> first;
  std::vector<const KeyOn*> second;
  for (const KeyOn& key_on : playback.key_ons)
    (key_on.tick < playback.pass_ticks ? first : second).push_back(&key_on);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(first[i]->tick) + " channel " +
                 std::to_string(first[i]->channel));
    EXPECT_EQ(first[i]->channel, second[i]->channel);
    EXPECT_EQ(first[i]->tick + playback.pass_ticks, second[i]->tick);
    ASSERT_EQ(first[i]->registers, second[i]->registers);
  }
}

}  // namespace
