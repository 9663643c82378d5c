// song_log: prints the chip writes of one pass of an HSC module as AdPlug's player makes them,
// one "tick register value" line each, the song's reference log.
//   song_log <module.hsc> [out.oplog]      (without a file name it prints to standard output)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/song/song_log.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: song_log <module.hsc> [out.oplog]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "song_log: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> module((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  const song::SongLog log = song::RecordSong(module);
  if (!log.loaded) {
    std::fprintf(stderr, "song_log: the player refused %s\n", argv[1]);
    return 1;
  }
  if (log.pass_ticks == 0) {
    std::fprintf(stderr, "song_log: %s does not come to its end in ten minutes\n", argv[1]);
    return 1;
  }
  std::FILE* out = argc == 3 ? std::fopen(argv[2], "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "song_log: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(
      out,
      "# The chip writes of one pass of the intro's song as AdPlug's HSC player makes them, %ld "
      "ticks (%.1f s at 18.2 ticks a second).\n"
      "# One write a line: the timer tick in decimal (0 plays the first row; \"load\" for the "
      "load), the register and the value in hex.\n"
      "# Made by: cmake --build build --target song_reference (tools/song/song_log_main.cpp)\n",
      log.pass_ticks, static_cast<double>(log.pass_ticks) / 18.2065);
  for (const song::ChipWrite& write : log.writes)
    std::fprintf(out, "%s\n", song::FormatWrite(write).c_str());
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) {
    std::fprintf(stderr, "song_log: cannot write %s\n", argc == 3 ? argv[2] : "the log");
    return 1;
  }
  return 0;
}
