// The song builder: how it lays a score out as module bytes (note names, instrument records with
// the level quirk, the order list) and which faults it refuses, by score line.
#include "tools/song/song_score.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds song::BuildSong score texts and checks the module bytes, pass totals and errors it
// returns. The tests that edit start from a fresh BaseScore, which builds without errors, change a
// few lines by index, then Join the lines into the text to build. Bytes are found by adding
// pattern, row and channel strides to fixed offsets. The fault cases share one loop, where an edit
// both breaks the score and returns the line number that the error must carry.
constexpr int kOrderOffset = 1536;
// The patterns follow 1536 bytes of instrument records (128 of 12 bytes) and a 51-byte order list:
// 1536 + 51 = 1587.
constexpr int kPatternOffset = 1587;
// Two bytes per cell, nine channels, 64 rows: 1152 bytes a pattern.
constexpr int kPatternBytes = 64 * 9 * 2;
constexpr int kRowBytes = 9 * 2;

// A score of the song's form (11 patterns of 64 rows, 32 orders) in which every pattern plays
// one note on channel 0 for a bar; tests edit its lines and know each line's number.
struct ScoreText {
  std::vector<std::string> lines;
  // Filled by BaseScore and not updated when lines are inserted or erased, so an edit that changes
  // the line count makes the entries of later patterns stale.
  std::array<int, 11> pattern_line{};  // index of the "pattern" line

  // Returns the index of the added line, counted from 0, which is what pattern_line stores.
  int Add(const std::string& line) {
    lines.push_back(line);
    return static_cast<int>(lines.size()) - 1;
  }
  // Row 0 stands directly below the "pattern" line, hence the 1. This is an index into lines;
  // LineOfRow adds one more because errors count lines from 1.
  int RowIndex(int pattern, int row) const { return pattern_line[pattern] + 1 + row; }
  int LineOfRow(int pattern, int row) const { return RowIndex(pattern, row) + 1; }
  // Replaces the whole row, so whatever channel 0 had there is lost, including the "off" at row
  // 16.
  void SetRow(int pattern, int row, const std::string& cells) {
    lines[RowIndex(pattern, row)] = Row(row, cells);
  }
  std::string Join() const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
  }

  // cells: "|"-separated, channels from 0; the missing ones are left empty.
  static std::string Row(int row, const std::string& cells) {
    std::string line = (row < 10 ? "0" : "") + std::to_string(row) + " | " + cells;
    // Nine cells need eight bars between them. "... | ... | @other" has two, so six empty cells
    // are added; a lone "A-4" gets eight.
    int bars = 0;
    for (const char c : cells) bars += c == '|';
    for (int i = bars; i < 8; ++i) line += " | ...";
    return line;
  }
};

// Tests address the header lines by fixed index: 1 to 4 hold instrument 0, 5 to 8 instrument 9,
// and 9 and 10 the order lines. Adding or moving a line here breaks those edits and the line
// numbers they return.
ScoreText BaseScore() {
  ScoreText score;
  score.Add("; a test song");
  score.Add("instrument 0 tone");
  score.Add("  carrier   mult=1 tl=0  ar=15 dr=4 sl=3 rr=6 wave=0 eg=1");
  score.Add("  modulator mult=1 tl=30 ar=15 dr=4 sl=3 rr=6 wave=0");
  score.Add("  voice     feedback=3 connection=fm finetune=3");
  score.Add("instrument 9 other");
  score.Add("  carrier   mult=2 tl=8  ar=15 dr=4 sl=3 rr=6 wave=1 eg=1");
  score.Add("  modulator mult=1 tl=30 ar=15 dr=4 sl=3 rr=6 wave=2");
  score.Add("  voice     feedback=1 connection=add");
  // Sixteen entries on each line make the 32 orders, and between them they play each of the 11
  // patterns.
  score.Add("order 0 1 2 3 4 5 6 7 8 9 10 0 1 2 3 4");
  score.Add("order 5 6 7 8 9 10 0 1 2 3 4 5 6 7 8 9");
  for (int p = 0; p < 11; ++p) {
    score.pattern_line[p] = score.Add("pattern " + std::to_string(p) + " part" + std::to_string(p));
    score.Add(ScoreText::Row(0, "A-4"));
    // The "off" at row 16 ends the note of row 0 well inside the 32 rows a note may be held.
    for (int row = 1; row < 64; ++row) score.Add(ScoreText::Row(row, row == 16 ? "off" : "..."));
  }
  return score;
}

TEST(SongScore, BaseScoreBuilds) {
  const song::SongBuild build = song::BuildSong(BaseScore().Join());
  // Lists each error first, since the size check below ends the test when no module was built.
  for (const auto& error : build.errors) ADD_FAILURE() << error.line << ": " << error.message;
  ASSERT_EQ(build.module.size(), static_cast<std::size_t>(song::kModuleBytes));
  EXPECT_EQ(build.pass_rows, 32 * 64);
  // Two ticks a row: 2048 rows last 4096 ticks.
  EXPECT_EQ(build.pass_ticks, 32 * 64 * 2);
  EXPECT_EQ(build.notes_per_channel[0], 32);
}

// Note names are real pitches; the player's table starts at C sharp, so C belongs to the block
// below its octave number.
TEST(SongScore, NoteNamesBecomeBlockAndTableEntry) {
  struct Case {
    const char* cell;
    std::uint8_t note_byte;
  };
  // The byte is 12 * octave + semitones above C: A-4 gives 48 + 9 = 57 and C#0 gives 1. A cell
  // with only an effect keeps note byte 0, and "off" is 0x7F.
  const Case cases[] = {
      {"C#0", 1},  {"C-1", 12}, {"C#4", 49}, {"C-4", 48},   {"A-4", 57},
      {"B-4", 59}, {"C-5", 60}, {"C-8", 96}, {"off", 0x7F}, {"... 2F", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    ScoreText score = BaseScore();
    score.SetRow(3, 5, c.cell);
    const song::SongBuild build = song::BuildSong(score.Join());
    ASSERT_TRUE(build.errors.empty()) << build.errors.front().message;
    // Pattern 3, row 5, channel 0: 1587 + 3456 + 90 = 5133.
    const std::size_t at = kPatternOffset + 3 * kPatternBytes + 5 * kRowBytes;
    EXPECT_EQ(build.module[at], c.note_byte);
  }
}

TEST(SongScore, InstrumentChangeTakesTheCellWithTheInstrumentNumber) {
  ScoreText score = BaseScore();
  // The change sits on channel 2, which plays no notes. On channel 0 it would outlast the pass and
  // be refused, as the last case of FaultsNameTheirLine expects.
  score.SetRow(2, 7, "... | ... | @other");
  const song::SongBuild build = song::BuildSong(score.Join());
  ASSERT_TRUE(build.errors.empty()) << build.errors.front().message;
  const std::size_t at = kPatternOffset + 2 * kPatternBytes + 7 * kRowBytes + 2 * 2;
  EXPECT_EQ(build.module[at], 0x80);
  EXPECT_EQ(build.module[at + 1], 9);
}

// Every field lands in its byte of the record; the level bytes are stored with bit 7 flipped
// when bit 6 is set, because the player flips it back when it loads them.
TEST(SongScore, InstrumentRecordFieldsAndLevelQuirk) {
  struct Case {
    const char* name;
    int ksl;
    std::uint8_t carrier_level_byte;  // tl 5
  };
  // KSL fills the top two bits and TL the low six. For KSL 1 and TL 5 that is 0x45; bit 6 is set,
  // so bit 7 flips and 0xC5 is stored.
  const Case cases[] = {
      {"ksl 0", 0, 0x05},
      {"ksl 1 sets bit 6: stored with bit 7 flipped", 1, 0xC5},
      {"ksl 2 is bit 7 alone: stored as is", 2, 0x85},
      {"ksl 3 sets both: stored with bit 7 cleared", 3, 0x45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreText score = BaseScore();
    score.lines[6] = "  carrier   am=1 vib=0 eg=1 ksr=1 mult=2 ksl=" + std::to_string(c.ksl) +
                     " tl=5 ar=12 dr=3 sl=7 rr=9 wave=1";
    score.lines[7] =
        "  modulator am=0 vib=1 eg=0 ksr=0 mult=15 ksl=1 tl=63 ar=1 dr=14 sl=2 rr=4 wave=3";
    score.lines[8] = "  voice     feedback=6 connection=add finetune=11";
    const song::SongBuild build = song::BuildSong(score.Join());
    ASSERT_TRUE(build.errors.empty()) << build.errors.front().message;
    // Carrier bytes come before modulator bytes in each pair. The first is AM 0x80 + EG 0x20 + KSR
    // 0x10 + mult 2 = 0xB2; feedback 6 moves up one bit and connection takes bit 0, giving 0x0D.
    const std::array<std::uint8_t, 12> expected = {
        0xB2,                  // carrier: AM, EG, KSR, mult 2
        0x4F,                  // modulator: VIB, mult 15
        c.carrier_level_byte,  // carrier KSL and TL
        0xFF,                  // modulator KSL 1, TL 63 (0x7F): bit 6 set, stored flipped
        0xC3,
        0x1E,  // attack and decay
        0x79,
        0x24,  // sustain and release
        0x0D,  // feedback 6, additive
        0x01,
        0x03,  // waveforms
        0xB0,  // fine tune in the high nibble
    };
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE("byte " + std::to_string(i));
      EXPECT_EQ(build.module[9 * 12 + i], expected[i]);
    }
  }
}

TEST(SongScore, OrderListEndsWithTheEndMarker) {
  const song::SongBuild build = song::BuildSong(BaseScore().Join());
  ASSERT_TRUE(build.errors.empty());
  EXPECT_EQ(build.module[kOrderOffset + 0], 0);
  EXPECT_EQ(build.module[kOrderOffset + 10], 10);
  EXPECT_EQ(build.module[kOrderOffset + 31], 9);
  // The marker fills all 19 bytes left of the 51-byte list, not just the one after the last order.
  for (int i = 32; i < 51; ++i) EXPECT_EQ(build.module[kOrderOffset + i], 0xFF) << i;
}

// Each fault is reported on the line that causes it, and no module is written.
TEST(SongScore, FaultsNameTheirLine) {
  struct Case {
    const char* name;
    std::function<int(ScoreText&)> edit;  // returns the line the error must name
    const char* message_part;
  };
  const Case cases[] = {
      {"undefined instrument",
       [](ScoreText& s) {
         s.SetRow(4, 2, "@nosuch");
         return s.LineOfRow(4, 2);
       },
       "not defined"},
      {"note on a channel whose instrument is empty",
       [](ScoreText& s) {
         // Five bars put the note on channel 5. Only instruments 0 and 9 are defined, and a
         // channel starts on the instrument of its own number.
         s.SetRow(5, 3, "... | ... | ... | ... | ... | C-3");
         return s.LineOfRow(5, 3);
       },
       "empty"},
      {"slide up past F-number 1023",
       [](ScoreText& s) {
         for (int row = 1; row <= 40; ++row) s.SetRow(2, row, "... 1F");
         // A-4 starts at 577 plus fine tune 3. Row 29 reaches 1015, still in range; row 30 is the
         // first beyond 1023.
         return s.LineOfRow(2, 30);  // 577 + 3 + 30 * 15 = 1030
       },
       "outside 0..1023"},
      {"slide down below zero",
       [](ScoreText& s) {
         for (int row = 1; row <= 63; ++row) s.SetRow(6, row, "... 2F");
         return s.LineOfRow(6, 39);  // 580 - 39 * 15 < 0
       },
       "outside 0..1023"},
      {"short pattern without a break",
       [](ScoreText& s) {
         // Pattern 10 is the last, so erasing its rows leaves no stored pattern index wrong. The
         // error belongs to row 31, the last one left.
         s.lines.erase(s.lines.begin() + s.RowIndex(10, 32), s.lines.begin() + s.RowIndex(10, 64));
         return s.LineOfRow(10, 31);
       },
       "pattern break"},
      {"rows after a break",
       [](ScoreText& s) {
         s.SetRow(7, 10, "... 01");
         return s.LineOfRow(7, 10);
       },
       "more rows follow"},
      {"65 rows",
       [](ScoreText& s) {
         // Index 64 is the "pattern 2" line, so the new row goes in just above it and ends pattern
         // 1.
         s.lines.insert(s.lines.begin() + s.RowIndex(1, 64), ScoreText::Row(64, "..."));
         return s.LineOfRow(1, 64);
       },
       "longer than 64"},
      {"row numbers out of step",
       [](ScoreText& s) {
         s.lines[s.RowIndex(8, 20)] = ScoreText::Row(21, "...");
         return s.LineOfRow(8, 20);
       },
       "expected row 20"},
      {"waveform 4",
       [](ScoreText& s) {
         s.lines[2] = "  carrier   mult=1 tl=0 ar=15 dr=4 sl=3 rr=6 wave=4 eg=1";
         return 3;
       },
       "wave"},
      {"missing field",
       [](ScoreText& s) {
         s.lines[3] = "  modulator mult=1 tl=30 ar=15 dr=4 sl=3 wave=0";
         return 4;
       },
       "'rr' is missing"},
      {"instrument number 128",
       [](ScoreText& s) {
         // Record 128 would start at byte 1536, where the order list begins.
         s.lines[5] = "instrument 128 other";
         return 6;
       },
       "0..127"},
      {"unusable effect",
       [](ScoreText& s) {
         s.SetRow(3, 9, "A-4 03");
         return s.LineOfRow(3, 9);
       },
       "fade"},
      {"order list one short",
       [](ScoreText& s) {
         s.lines[10] = "order 5 6 7 8 9 10 0 1 2 3 4 5 6 7 8";
         return 11;
       },
       "31 entries"},
      {"order names a missing pattern",
       [](ScoreText& s) {
         s.lines[9] = "order 0 1 2 3 4 5 6 7 8 9 11 0 1 2 3 4";
         return 10;
       },
       "does not exist"},
      {"jump onto a jump",
       [](ScoreText& s) {
         // Entry 1 jumps to order 1, which is the jump itself.
         s.lines[9] = "order 0 jump:1 2 3 4 5 6 7 8 9 10 0 1 2 3 4";
         return 10;
       },
       "land on a pattern"},
      {"jump to an order the loader reads as the end",
       [](ScoreText& s) {
         // Order 12 does hold a pattern, so the target entry is not at fault; the number 12 is
         // beyond the highest pattern, 10.
         s.lines[10] = "order 5 6 7 8 9 10 0 1 2 3 4 5 6 7 8 jump:12";
         return 11;
       },
       "or the player ends there"},
      {"pattern never played",
       [](ScoreText& s) {
         // Pattern 0 takes the place of 10 on both lines, which keeps the count at 32 so that only
         // the unused pattern is wrong.
         s.lines[9] = "order 0 1 2 3 4 5 6 7 8 9 0 0 1 2 3 4";
         s.lines[10] = "order 5 6 7 8 9 0 0 1 2 3 4 5 6 7 8 9";
         return s.pattern_line[10] + 1;
       },
       "never played"},
      {"a held note left hanging past two bars",
       [](ScoreText& s) {
         s.SetRow(4, 16, "...");
         // The error names the row where the note starts, not row 16 where its "off" was removed.
         return s.LineOfRow(4, 0);
       },
       "held for more than 32 rows"},
      {"instrument left changed for the repeat",
       [](ScoreText& s) {
         s.SetRow(9, 5, "@other");
         // Channel 0 would begin the second pass on instrument 9 instead of 0, so the error lands
         // on the song's first note, far from the change in pattern 9.
         return s.LineOfRow(0, 0);
       },
       "when the song repeats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreText score = BaseScore();
    const int line = c.edit(score);
    const song::SongBuild build = song::BuildSong(score.Join());
    EXPECT_TRUE(build.module.empty());
    bool found = false;
    // One edit may raise several errors, so a match anywhere in the list is enough, but line and
    // text must agree in the same error.
    for (const auto& error : build.errors)
      if (error.line == line && error.message.find(c.message_part) != std::string::npos)
        found = true;
    EXPECT_TRUE(found) << "no error at line " << line << " containing '" << c.message_part << "'"
                       << (build.errors.empty()
                               ? std::string(", no errors at all")
                               : ", first: " + std::to_string(build.errors[0].line) + ": " +
                                     build.errors[0].message);
  }
}

}  // namespace
