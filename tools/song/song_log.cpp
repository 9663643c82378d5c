// Records the chip writes of the song's player: AdPlug's HSC player on the recording chip of the
// tests, the module read through the intro's own stream provider.
#include "tools/song/song_log.h"

#include <adplug/hsc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "bbsad/song_engine.h"
#include "tests/support/recording_opl.h"

namespace song {

SongLog RecordSong(std::span<const std::uint8_t> module, int passes) {
  SongLog log;
  bbsad::test_support::RecordingOpl chip;
  ChscPlayer player(&chip);
  bbsad::SongBytes bytes;
  bytes.Attach(module);
  log.loaded = player.load("song.hsc", bytes);
  if (!log.loaded) return log;
  for (const auto& write : chip.writes)
    log.writes.push_back({ChipWrite::kLoadTick, write.reg, write.val});

  // update() reports the end of the song from the tick that plays the first row again on, so
  // later passes are counted in ticks. A song that does not end in ten minutes has no pass.
  constexpr long kLongestPass = 10 * 60 * 182 / 10;
  const auto play = [&](long tick) {
    chip.writes.clear();
    const bool going_on = player.update();
    for (const auto& write : chip.writes) log.writes.push_back({tick, write.reg, write.val});
    return going_on;
  };
  long tick = 0;
  std::size_t pass_end = 0;
  for (; tick < kLongestPass; ++tick) {
    pass_end = log.writes.size();
    if (!play(tick)) break;
  }
  if (tick == kLongestPass) return log;
  log.pass_ticks = tick;
  if (passes <= 1) {
    log.writes.resize(pass_end);
    return log;
  }
  for (++tick; tick < passes * log.pass_ticks; ++tick) play(tick);
  return log;
}

std::string FormatWrite(const ChipWrite& write) {
  char line[32];
  if (write.tick == ChipWrite::kLoadTick)
    std::snprintf(line, sizeof line, "load %02x %02x", write.reg, write.val);
  else
    std::snprintf(line, sizeof line, "%ld %02x %02x", write.tick, write.reg, write.val);
  return line;
}

namespace {

// The tick and register of a log line, read back for the report; the tick stays as written.
struct LineFields {
  std::string tick = "?";
  int reg = -1;
};

LineFields FieldsOf(std::string_view line) {
  LineFields fields;
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return fields;
  fields.tick = std::string(line.substr(0, space));
  fields.reg =
      static_cast<int>(std::strtol(std::string(line.substr(space + 1)).c_str(), nullptr, 16));
  return fields;
}

std::string WhereOf(const LineFields& fields) {
  std::string where = "tick " + fields.tick;
  char* end = nullptr;
  const long tick = std::strtol(fields.tick.c_str(), &end, 10);
  if (end != fields.tick.c_str() && *end == '\0') {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " (%.2f s)", static_cast<double>(tick) / 18.2065);
    where += seconds;
  }
  const int channel = ChannelOfRegister(fields.reg);
  where += channel < 0 ? ", a register of the whole chip" : ", channel " + std::to_string(channel);
  return where;
}

}  // namespace

std::string FindParting(std::string_view reference, const std::vector<ChipWrite>& played) {
  std::size_t at = 0;
  std::size_t line_number = 0;
  std::size_t index = 0;
  while (at < reference.size() || index < played.size()) {
    std::string_view line;
    bool have_line = false;
    while (at < reference.size() && !have_line) {
      const auto end = std::min(reference.find('\n', at), reference.size());
      line = reference.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = end + 1;
      ++line_number;
      have_line = !line.empty() && line.front() != '#';
    }
    if (!have_line && index == played.size()) return {};
    const std::string now = index < played.size() ? FormatWrite(played[index]) : std::string();
    if (have_line && line == now) {
      ++index;
      continue;
    }
    const std::string before(line);
    const LineFields fields = FieldsOf(have_line ? before : now);
    std::string message = "the song parts from its reference at " + WhereOf(fields) + ", write " +
                          std::to_string(index + 1) + ":\n";
    message += have_line ? "  reference (line " + std::to_string(line_number) + "): " + before
                         : "  reference: ended";
    message += "\n  played:    " + (index < played.size() ? now : std::string("ended"));
    const LineFields played_fields = FieldsOf(now);
    if (have_line && index < played.size() &&
        ChannelOfRegister(played_fields.reg) != ChannelOfRegister(fields.reg))
      message += "\n  (the played write is at " + WhereOf(played_fields) + ")";
    return message;
  }
  return {};
}

int ChannelOfRegister(int reg) {
  reg &= 0xFF;
  if (reg >= 0xA0 && reg <= 0xC8 && (reg & 0x0F) <= 8) return reg & 0x0F;
  if (reg < 0x20 || reg > 0xF5 || (reg >= 0xA0 && reg < 0xE0)) return -1;
  // Operator slots: channel c has its modulator at {0,1,2,8,9,10,16,17,18}[c], its carrier 3 up.
  constexpr std::array<int, 0x16> kChannelOfSlot = {0, 1, 2, 0,  1,  2, -1, -1, 3, 4, 5,
                                                    3, 4, 5, -1, -1, 6, 7,  8,  6, 7, 8};
  const int slot = reg & 0x1F;
  return slot < static_cast<int>(kChannelOfSlot.size()) ? kChannelOfSlot[slot] : -1;
}

}  // namespace song
