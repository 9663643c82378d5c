// The intro's song against its reference log: every chip write of one whole pass, as AdPlug's
// player makes it, must be the one checked in; and where a log parts from its reference, the
// report names the tick, the channel and the two lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/song/song_log.h"

namespace bbsad {
extern const std::array<std::uint8_t, 14259> IntroSong;
}

namespace {

TEST(SongReference, OnePassOfTheSongWritesWhatItsReferenceHolds) {
  std::ifstream in(INTRO_SONG_REFERENCE);
  ASSERT_TRUE(in) << INTRO_SONG_REFERENCE;
  const std::string reference((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  const song::SongLog log = song::RecordSong(bbsad::IntroSong);
  ASSERT_TRUE(log.loaded);
  ASSERT_GT(log.pass_ticks, 0);
  const std::string parting = song::FindParting(reference, log.writes);
  if (!parting.empty())
    ADD_FAILURE() << parting
                  << "\nIf the song was changed on purpose, write its reference again "
                     "(cmake --build build --target song_reference) and commit the diff.";
}

// A small log of a load, two ticks of notes and a chip-wide write, and references that part
// from it in the ways a change of the song makes them part.
TEST(SongReference, APartingIsReportedByTickChannelAndLines) {
  const std::vector<song::ChipWrite> played = {{song::ChipWrite::kLoadTick, 0x23, 0x21},
                                               {0, 0xA0, 0x6B},
                                               {0, 0xB0, 0x31},
                                               {1, 0x4B, 0x02},
                                               {1, 0xB3, 0x2D},
                                               {1, 0xBD, 0x00}};
  const std::string agreeing =
      "# a comment\nload 23 21\n0 a0 6b\n0 b0 31\n\n1 4b 02\n1 b3 2d\n1 bd 00\n";
  EXPECT_EQ(song::FindParting(agreeing, played), "");

  struct Case {
    const char* what;
    std::string reference;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"a note's pitch on channel 0",
       "load 23 21\n0 a0 81\n0 b0 31\n1 4b 02\n1 b3 2d\n1 bd 00\n",
       {"tick 0 (0.00 s), channel 0", "write 2", "reference (line 2): 0 a0 81",
        "played:    0 a0 6b"}},
      {"an operator level, by the slot table (0x4b is channel 3's carrier)",
       "load 23 21\n0 a0 6b\n0 b0 31\n1 4b 05\n1 b3 2d\n1 bd 00\n",
       {"tick 1 (0.05 s), channel 3", "1 4b 05", "1 4b 02"}},
      {"an instrument at load, on another channel",
       "load 21 21\n0 a0 6b\n0 b0 31\n1 4b 02\n1 b3 2d\n1 bd 00\n",
       {"tick load, channel 1", "load 21 21", "load 23 21",
        "the played write is at tick load, channel 0"}},
      {"a write of the whole chip",
       "load 23 21\n0 a0 6b\n0 b0 31\n1 4b 02\n1 b3 2d\n1 bd 20\n",
       {"tick 1 (0.05 s), a register of the whole chip"}},
      {"a shorter song",
       "load 23 21\n0 a0 6b\n0 b0 31\n1 4b 02\n",
       {"tick 1 (0.05 s), channel 3", "reference: ended", "played:    1 b3 2d"}},
      {"a longer song",
       "load 23 21\n0 a0 6b\n0 b0 31\n1 4b 02\n1 b3 2d\n1 bd 00\n2 b8 20\n",
       {"tick 2 (0.11 s), channel 8", "reference (line 7): 2 b8 20", "played:    ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string parting = song::FindParting(c.reference, played);
    for (const std::string& part : c.told)
      EXPECT_NE(parting.find(part), std::string::npos) << "'" << part << "' not in:\n" << parting;
  }
}

TEST(SongReference, RegistersBelongToTheirChannelsThroughTheSlotTable) {
  const std::vector<std::pair<int, int>> cases = {
      {0xA0, 0},  {0xA8, 8},  {0xB4, 4},  {0xC8, 8},  {0x20, 0},  {0x23, 0},
      {0x28, 3},  {0x2B, 3},  {0x32, 8},  {0x35, 8},  {0x43, 0},  {0x51, 7},
      {0x6A, 5},  {0x8C, 4},  {0xE2, 2},  {0xF5, 8},  {0x26, -1}, {0x2E, -1},
      {0x36, -1}, {0xBD, -1}, {0x01, -1}, {0x08, -1}, {0xA9, -1}, {0xF6, -1}};
  for (const auto& [reg, channel] : cases) {
    SCOPED_TRACE(reg);
    EXPECT_EQ(song::ChannelOfRegister(reg), channel);
  }
}

}  // namespace
