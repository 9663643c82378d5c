// Reads the readable score of the intro's song, checks it and encodes the HSC-Tracker module;
// the score format is described at the top of make_song.cpp and of the score itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace song {

inline constexpr int kModuleBytes = 14259;
inline constexpr int kChannels = 9;

// A fault in the score, by its line (1-based).
struct Diagnostic {
  int line = 0;
  std::string message;
};

struct SongBuild {
  std::vector<std::uint8_t> module;  // kModuleBytes long, or empty when errors were found
  std::vector<Diagnostic> errors;
  long pass_rows = 0;  // one pass of the order list, as the player walks it
  long pass_ticks = 0;
  double pass_s = 0.0;
  std::array<long, kChannels> notes_per_channel{};
};

SongBuild BuildSong(std::string_view score);

}  // namespace song
