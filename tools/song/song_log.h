// The song's chip writes as its player makes them: an HSC module played by AdPlug's player onto
// the recording chip, tick by tick, and each write as one line of the song's reference log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace song {

// A write of the player to the chip; tick is the timer tick (0 plays the first row), or
// kLoadTick for the writes made while the module is loaded (the instruments of each channel).
struct ChipWrite {
  static constexpr long kLoadTick = -1;
  long tick = 0;
  int reg = 0;
  int val = 0;
};

struct SongLog {
  bool loaded = false;  // false when the player refused the module
  long pass_ticks = 0;  // one pass of the order list, up to the tick that starts it again
  std::vector<ChipWrite> writes;
};

// Loads the module and plays passes passes of its order list (the last tick of a pass is the
// one before the player reports the end of the song).
SongLog RecordSong(std::span<const std::uint8_t> module, int passes = 1);

// "tick register value": the tick in decimal ("load" for the load), register and value in hex.
std::string FormatWrite(const ChipWrite& write);

// Compares a played log with the lines of a reference log (comment lines starting with '#'
// and blank lines are skipped): empty when they agree, or else where they first part, with the
// tick, the channel the register belongs to, and the line of each.
std::string FindParting(std::string_view reference, const std::vector<ChipWrite>& played);

// The channel 0..8 a register belongs to (frequency, key and connection registers by their low
// digit, operator registers through the slot table), or -1 for a register of the whole chip.
int ChannelOfRegister(int reg);

}  // namespace song
