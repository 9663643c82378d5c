// The ANSI console on the sequences the door sends, fed whole and byte by byte,
// and on the wrap, scroll and hostile input that a console must survive.
#include "pc/ansi_console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pc/machine.h"
#include "pc/text_screen.h"
#include "support/case_table.h"

namespace pc {
namespace {

class AnsiConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPc();
    console.Reset();
  }
  // Writes the stream once whole, then again one byte per write, and checks
  // that both give the same screen.
  void WriteBothWays(const std::string& bytes) {
    console.Write(bytes);
    const TextScreen whole = Screen();
    SetVideoMode3();
    console.Reset();
    for (char byte : bytes) console.Write(std::string(1, byte));
    EXPECT_EQ(whole.page, Screen().page);
    EXPECT_EQ(whole.cursor_column, Screen().cursor_column);
    EXPECT_EQ(whole.cursor_row, Screen().cursor_row);
  }
  AnsiConsole console;
};

struct SequenceCase {
  const char* name;
  std::string bytes;
  int column, row;        // 1-based cell to look at
  std::uint8_t ch, attr;  // what it must hold
  int cursor_column, cursor_row;
};
const SequenceCase kSequenceCases[] = {
    {"goto then text", "\x1b[3;1HAB", 1, 3, 'A', 0x07, 3, 3},
    {"goto column first arg second", "\x1b[6;25HX", 25, 6, 'X', 0x07, 26, 6},
    {"bright white on black", "\x1b[0;1;37;40mW", 1, 1, 'W', 0x0F, 2, 1},
    {"normal grey via 2", "\x1b[0;2;37;40mG", 1, 1, 'G', 0x07, 2, 1},
    {"light cyan on blue", "\x1b[0;1;36;44mC", 1, 1, 'C', 0x1B, 2, 1},
    {"white on brown", "\x1b[0;1;37;43mB", 1, 1, 'B', 0x6F, 2, 1},
    {"blink background bit", "\x1b[5;1;31;40mR", 1, 1, 'R', 0x8C, 2, 1},
    {"reverse", "\x1b[0;7mV", 1, 1, 'V', 0x70, 2, 1},
    {"reset by empty SGR", "\x1b[1;31m\x1b[mN", 1, 1, 'N', 0x07, 2, 1},
    {"erase to end of line keeps colour", "XYZ\x1b[1;3H\x1b[0;1;37;41m\x1b[K", 3, 1, ' ', 0x4F, 3,
     1},
    {"erase leaves the left part", "XYZ\x1b[1;3H\x1b[K", 2, 1, 'Y', 0x07, 3, 1},
    // Clamped to column 80 of row 25: writing there wraps and scrolls, so
    // the Q ends on row 24 and the cursor at the start of a blank row 25.
    {"goto clamps", "\x1b[99;200HQ", 80, 24, 'Q', 0x07, 1, 25},
    {"clear screen homes", "junk\x1b[2J", 1, 1, ' ', 0x07, 1, 1},
    {"cursor moves", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[1B\x1b[5DM", 8, 9, 'M', 0x07, 9, 9},
    {"save and restore", "\x1b[5;5H\x1b[s\x1b[20;20H\x1b[uS", 5, 5, 'S', 0x07, 6, 5},
    {"unknown parameters ignored", "\x1b[0;99;1;32;1234mU", 1, 1, 'U', 0x0A, 2, 1},
    {"private modes ignored", "\x1b[?25l\x1b[?7hP", 1, 1, 'P', 0x07, 2, 1},
    {"ESC without bracket shows glyph", "\x1bz", 2, 1, 'z', 0x07, 3, 1},
    {"CAN aborts a sequence",
     "\x1b[3\x18"
     "A",
     1, 1, 'A', 0x07, 2, 1},
};

using AnsiSequenceTest = testing_support::CaseTest<AnsiConsoleTest, SequenceCase>;

TEST_P(AnsiSequenceTest, DoorSequencesPlaceColourAndErase) {
  const SequenceCase& c = TheCase();
  WriteBothWays(c.bytes);
  EXPECT_EQ(CharAt(c.column, c.row), c.ch);
  EXPECT_EQ(AttrAt(c.column, c.row), c.attr);
  EXPECT_EQ(Screen().cursor_column + 1, c.cursor_column);
  EXPECT_EQ(Screen().cursor_row + 1, c.cursor_row);
}
INSTANTIATE_TEST_SUITE_P(Cases, AnsiSequenceTest, testing_support::ValuesOf(kSequenceCases),
                         testing_support::CaseName());

TEST_F(AnsiConsoleTest, ControlCharacters) {
  WriteBothWays("ab\rc\n\td\bE\a");
  EXPECT_EQ(RowText(1).substr(0, 2), "cb");
  // LF keeps the column; TAB then runs to column 9 of row 2.
  EXPECT_EQ(CharAt(9, 2), 'E');  // 'd' at 9, BS, 'E' over it
  EXPECT_EQ(Screen().cursor_column, 9);
  EXPECT_EQ(Screen().cursor_row, 1);
}

TEST_F(AnsiConsoleTest, TheLastCellWrapsAndScrollsAtOnce) {
  console.Write("\x1b[1;1HTOP");
  console.Write("\x1b[25;80H");
  console.Write("\x1b[0;1;33;44mZ");
  EXPECT_EQ(CharAt(80, 24), 'Z');
  EXPECT_EQ(AttrAt(80, 24), 0x1E);
  EXPECT_NE(RowText(1).substr(0, 3), "TOP");
  EXPECT_EQ(Screen().cursor_column, 0);
  EXPECT_EQ(Screen().cursor_row, 24);
  // The new bottom row is blank in the current colours.
  EXPECT_EQ(CharAt(1, 25), ' ');
  EXPECT_EQ(AttrAt(1, 25), 0x1E);
}

TEST_F(AnsiConsoleTest, WrapsAtColumn80) {
  console.Write(std::string(81, 'w'));
  EXPECT_EQ(CharAt(80, 1), 'w');
  EXPECT_EQ(CharAt(1, 2), 'w');
  EXPECT_EQ(Screen().cursor_column, 1);
}

// One run over three rows from column 70 of row 24, scrolling twice: the
// same screen as the bytes one by one.
TEST_F(AnsiConsoleTest, ARunOverThreeRowsScrollsTwiceAsByteByByte) {
  WriteBothWays("\x1b[24;70H" + std::string(170, 'w') + "x");
  EXPECT_EQ(RowText(22).substr(69), std::string(11, 'w'));
  EXPECT_EQ(RowText(23), std::string(80, 'w'));
  EXPECT_EQ(RowText(24).substr(0, 80), std::string(79, 'w') + "x");
  EXPECT_EQ(Screen().cursor_column, 0);
  EXPECT_EQ(Screen().cursor_row, 24);
}

TEST_F(AnsiConsoleTest, SurvivesAnyByteStream) {
  // Long parameter lists, huge numbers and random bytes never break the console.
  std::string hostile = "\x1b[";
  for (int i = 0; i < 1000; ++i) hostile += "99999999999;";
  hostile += "m\x1b[" + std::string(5000, '9') + ";" + std::string(5000, '9') + "H";
  console.Write(hostile);
  console.Write("\x1b[0mK");
  EXPECT_EQ(CharAt(80, 24), 'K');  // the huge goto clamped to the last cell, which scrolled

  std::mt19937 random(1234);
  std::string noise(200000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  console.Write(noise);
  EXPECT_GE(Screen().cursor_column, 0);
  EXPECT_LT(Screen().cursor_column, kColumns);
  EXPECT_GE(Screen().cursor_row, 0);
  EXPECT_LT(Screen().cursor_row, kRows);
}

}  // namespace
}  // namespace pc
