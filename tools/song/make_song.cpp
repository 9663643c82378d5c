// make_song: builds the intro's HSC-Tracker module from its readable score, checking on the way
// everything that would make the player misbehave.   make_song <score> <module.hsc>
//
// Score format (plain text, one statement a line; ';' starts a comment that runs to the end of the
// line; blank lines are ignored; numbers are decimal unless said otherwise):
//
//   instrument <number 0..127> <name>      starts an instrument; the next three lines describe it:
//     carrier   <field>=<value> ...        the operator that is heard
//     modulator <field>=<value> ...        the operator that shapes it (heard too when additive)
//     voice     feedback=<0..7> connection=<fm|add> [finetune=<0..15>]
//   Operator fields, each one OPL register field: mult=0..15 tl=0..63 ar=0..15 dr=0..15 sl=0..15
//   rr=0..15 wave=0..3 are required; am=, vib=, eg= (1: the note holds at the sustain level),
//   ksr= (0..1) and ksl= (0..3) default to 0. finetune is added to every F-number of the
//   instrument.
//
//   order <entry> ...                      appends entries to the order list: a pattern number, or
//                                          jump:<n> to go on at order n. The end marker is added.
//
//   pattern <number> <name>                starts a pattern; its rows follow, one line each:
//   <row> | <cell> | <cell> | ... | <cell> nine cells, channels 0 to 8, rows numbered from 00 up
//   A cell is empty or "..." (nothing new), or a note token with an optional effect:
//     C-4, C#4 ... B-7   a note by its real name (C#0 up to C-8); the tool finds the player's
//                        block and table entry for it
//     off                key off: the note releases
//     ...                no new note (useful before an effect)
//     @<name>            instrument change; it keys the channel off and takes the whole cell
//   Effect: two hex digits after the note: 01 pattern break, 1x/2x frequency up/down by x,
//   6x feedback, Ax/Bx carrier/modulator level, Cx instrument level, Dx jump to order x+1,
//   Fx speed (x+1 ticks a row). A pattern shorter than 64 rows must end on a break.
//
// Every channel starts the song with the instrument of its own number (the player loads
// instrument n into channel n when it starts).
//
// Checked before anything is written, each error naming its score line: the song's form
// (patterns 0 to 10, 32 order entries, every pattern played, jumps landing on patterns), rows
// per pattern, field ranges (waveforms 0..3, instruments 0..127), instruments that are named
// but not defined or that are empty when a note plays, F-numbers leaving 0..1023 through slides,
// channels left on another instrument when the song loops, and one pass of 1.5 to 4 minutes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/song/song_score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_song <score> <module.hsc>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "make_song: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string score((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const song::SongBuild build = song::BuildSong(score);
  for (const auto& error : build.errors)
    std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
  if (!build.errors.empty()) {
    std::fprintf(stderr, "make_song: %zu error(s), no module written\n", build.errors.size());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(build.module.data()),
            static_cast<std::streamsize>(build.module.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_song: cannot write %s\n", argv[2]);
    return 1;
  }
  const int minutes = static_cast<int>(build.pass_s) / 60;
  std::printf("make_song: %s, %zu bytes; one pass %ld rows, %ld ticks, %d:%04.1f\n", argv[2],
              build.module.size(), build.pass_rows, build.pass_ticks, minutes,
              build.pass_s - 60.0 * minutes);
  std::printf("make_song: notes per channel:");
  for (const long notes : build.notes_per_channel) std::printf(" %ld", notes);
  std::printf("\n");
  return 0;
}
