// The intro's embedded picture (its frame, its blank message rows, no blink, a
// logo lit alike across its letters), the builder that makes it from the glyph
// and colour layers, and the measure of how bright a stretch of a page looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/picture/cp437_glyphs.h"
#include "tools/picture/picture_layers.h"
#include "tools/picture/picture_light.h"

namespace bbsad {
// The picture is 25 rows of 80 cells, two bytes each: the glyph's code page 437 byte, then its
// colour attribute. That makes 80 * 25 * 2 = 4000 bytes, with no header before the first cell.
extern const std::array<std::uint8_t, 4000> IntroPicture;
}

namespace {

constexpr int kColumns = 80;
// The line-drawing glyphs lie together in code page 437, so one range check finds them. The shades
// end just below it at 0xB2 and the full block starts just above it at 0xDB.
constexpr std::uint8_t kBoxFirst = 0xB3;  // │, the first line-drawing glyph
constexpr std::uint8_t kBoxLast = 0xDA;   // ┌, the last one
constexpr std::uint8_t kDoubleHorizontal = 0xCD;
constexpr std::uint8_t kDoubleVertical = 0xBA;
constexpr std::uint8_t kTagOpen = 0xB5;   // ╡
constexpr std::uint8_t kTagClose = 0xC6;  // ╞

// Columns and rows count from 1, as on the screen: column 1 of row 1 is byte 0, and column 80 of
// row 25 is byte (24 * 80 + 79) * 2 = 3998. The index is not checked, so callers must stay within
// 80 columns and 25 rows.
std::uint8_t CharAt(int column, int row) {
  return bbsad::IntroPicture[((row - 1) * kColumns + (column - 1)) * 2];
}
// The attribute follows its glyph, hence the + 1. Its low four bits are the foreground, the next
// three the background, and the top bit is blink.
std::uint8_t AttrAt(int column, int row) {
  return bbsad::IntroPicture[((row - 1) * kColumns + (column - 1)) * 2 + 1];
}
// The text holds raw code page 437 bytes, not UTF-8, so searches in it work for plain ASCII but
// not for a box glyph written as a Unicode literal.
std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) text += static_cast<char>(CharAt(column, row));
  return text;
}
bool IsBoxDrawing(std::uint8_t c) {
  return c >= kBoxFirst && c <= kBoxLast;
}
// Full block, lower and upper half, and the three shades. The left and right half blocks, 0xDD and
// 0xDE, do not count.
bool IsBlock(std::uint8_t c) {
  return c == 0xDB || c == 0xDC || c == 0xDF || c == 0xB0 || c == 0xB1 || c == 0xB2;
}

// A blank looks the same in any foreground on black, so a wrong colour here could not be seen in
// the picture itself; the attribute is therefore checked as well as the glyph.
TEST(IntroPicture, MessageRowsAreYellowBlanks) {
  for (const int row : {23, 24}) {
    for (int column = 1; column <= kColumns; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      EXPECT_EQ(CharAt(column, row), 0x20);
      EXPECT_EQ(AttrAt(column, row), 0x0E);
    }
  }
}

TEST(IntroPicture, NoCellBlinks) {
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= kColumns; ++column)
      EXPECT_EQ(AttrAt(column, row) & 0x80, 0) << "row " << row << " column " << column;
}

// A frame row is line-drawing glyphs from end to end, except for tags: text set
// between ╡ and ╞. Most of it must be the double line itself.
TEST(IntroPicture, FrameRowsAreLinesWithTags) {
  struct Case {
    int row;
    std::uint8_t left_end;
    std::uint8_t right_end;
  };
  const Case cases[] = {
      {1, 0xC9, 0xBB},                             // ╔ ╗
      {22, 0xC8, 0xBC},                            // ╚ ╝
      {25, kDoubleHorizontal, kDoubleHorizontal},  // a plain rule under the messages
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    EXPECT_EQ(CharAt(1, c.row), c.left_end);
    EXPECT_EQ(CharAt(kColumns, c.row), c.right_end);
    // The row is read from left to right in two states. Outside a tag each glyph must draw a line;
    // inside one each must be printable ASCII until the closing glyph.
    bool in_tag = false;
    int doubles = 0;
    for (int column = 1; column <= kColumns; ++column) {
      const std::uint8_t ch = CharAt(column, c.row);
      if (in_tag) {
        if (ch == kTagClose)
          in_tag = false;
        else
          EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "tag text at column " << column;
        // This skips the closing glyph too, so neither it nor the tag's text is tested as a line
        // or counted as a double.
        continue;
      }
      EXPECT_TRUE(IsBoxDrawing(ch)) << "column " << column << " holds " << int{ch};
      // The opening glyph has already passed the line check above, as 0xB5 lies within the box
      // range; the tag's text begins in the next column.
      if (ch == kTagOpen) in_tag = true;
      if (ch == kDoubleHorizontal) ++doubles;
    }
    EXPECT_FALSE(in_tag) << "a tag is left open";
    // At least 40 of the 80 cells must be the double line. Corners, tag ends and tag text all
    // count against it, so long tags can fail a row whose glyphs are otherwise right.
    EXPECT_GE(doubles, kColumns / 2);
  }
}

TEST(IntroPicture, SidesCloseTheFrame) {
  for (int row = 2; row <= 21; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(CharAt(1, row), kDoubleVertical);
    EXPECT_EQ(CharAt(kColumns, row), kDoubleVertical);
  }
}

// The logo is a band of at least five rows that are mostly block glyphs, inside the frame.
TEST(IntroPicture, LogoIsALargeBlockOfShadedCharacters) {
  int longest_band = 0;
  int band = 0;
  for (int row = 2; row <= 21; ++row) {
    // Columns 2 to 79 leave out the frame's sides, and each true from IsBlock adds one to the
    // count.
    int blocks = 0;
    for (int column = 2; column < kColumns; ++column) blocks += IsBlock(CharAt(column, row));
    // A row with fewer than 40 blocks ends the band. Rows with 50, 60, 10 and 45 blocks give bands
    // of 1, 2, 0 and 1, and the longest stays 2.
    band = blocks >= 40 ? band + 1 : 0;
    longest_band = std::max(longest_band, band);
  }
  EXPECT_GE(longest_band, 5);
  // The upper limit catches a picture filled with shading, which would otherwise pass as one very
  // tall logo.
  EXPECT_LE(longest_band, 8);
}

// The logo's nine letters, seven columns each with a column of shadow between them, are lit
// alike: on every row each letter's face is within 15 of the others' brightness, so no band of
// another colour runs across some letters and no letter is darker on its lit side.
TEST(IntroPicture, LogoLettersAreLitAlikeOnEveryRow) {
  // The first letter covers columns 5 to 11, column 12 is its shadow, and the next starts at 13.
  // The ninth covers columns 69 to 75, inside the frame.
  constexpr int kFirstLetterColumn = 5;
  constexpr int kLetterPitch = 8;
  constexpr int kLetters = 9;
  const std::span<const std::uint8_t, 4000> page(bbsad::IntroPicture);
  for (int row = 4; row <= 10; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Each starts at the far end of the brightness scale, so the first letter measured replaces
    // both.
    double brightest = 0.0, darkest = 255.0;
    for (int letter = 0; letter < kLetters; ++letter) {
      const int first = kFirstLetterColumn + letter * kLetterPitch;
      // The final 1 is blue, the shadow's colour, which is left out so that a letter with more
      // shadow does not measure as darker. The result is empty when no other light is found, so it
      // must be checked before it is read.
      const std::optional<double> light = picture::RowLight(page, row, first, first + 6, 1);
      ASSERT_TRUE(light.has_value()) << "letter " << letter + 1 << " has no lit cell";
      brightest = std::max(brightest, *light);
      darkest = std::min(darkest, *light);
    }
    EXPECT_LE(brightest - darkest, 15.0);
  }
}

// All five texts must stand on the same row, and on exactly one: information split over two rows
// gives 0, and a repeated row gives 2.
TEST(IntroPicture, OneRowCarriesTheBoardInformation) {
  int rows_found = 0;
  for (int row = 2; row <= 21; ++row) {
    const std::string text = RowText(row);
    if (text.find("TR-Wulm") != std::string::npos &&
        text.find("+99-1234-56789") != std::string::npos &&
        text.find("2.4-28.8k") != std::string::npos && text.find("22h-14h") != std::string::npos &&
        text.find("Tomble of Zeq") != std::string::npos)
      ++rows_found;
  }
  EXPECT_EQ(rows_found, 1);
}

TEST(Cp437Glyphs, MapsTheGlyphsOfThePicture) {
  struct Case {
    const char* name;
    char32_t glyph;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {"full block", U'\u2588', 0xDB},
      {"dark shade", U'\u2593', 0xB2},
      {"medium shade", U'\u2592', 0xB1},
      {"light shade", U'\u2591', 0xB0},
      {"upper half", U'\u2580', 0xDF},
      {"lower half", U'\u2584', 0xDC},
      {"double line", U'\u2550', 0xCD},
      {"double corner", U'\u2554', 0xC9},
      {"middle dot", U'\u00B7', 0xFA},
      {"smiley", U'\u263A', 0x01},
      {"house", U'\u2302', 0x7F},
      {"letter", U'Z', 0x5A},
      {"space", U' ', 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(picture::Cp437FromUnicode(c.glyph).has_value());
    EXPECT_EQ(*picture::Cp437FromUnicode(c.glyph), c.byte);
  }
}

// A tab or NUL has a code below 0x20, which screen memory would show as a glyph or a blank.
// Passing it through would hide a stray control character in a layer.
TEST(Cp437Glyphs, RefusesWhatTheScreenCannotShowOrWouldHide) {
  EXPECT_FALSE(picture::Cp437FromUnicode(U'\u2603').has_value());  // snowman
  EXPECT_FALSE(picture::Cp437FromUnicode(U'\u00A0').has_value());  // 0xFF, a blank that is not 0x20
  EXPECT_FALSE(picture::Cp437FromUnicode(U'\t').has_value());
  EXPECT_FALSE(picture::Cp437FromUnicode(U'\0').has_value());
}

// One stretch of a page whose cells are given, on row 3 from column 10 on.
std::optional<double> LightOf(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> cells,
                              int shadow = 1) {
  std::array<std::uint8_t, 4000> page{};
  // Row 3, column 10 is cell 2 * 80 + 9 = 169, so writing starts at byte 338. The rest of the page
  // stays zero, black on black.
  std::size_t at = (2 * kColumns + 9) * 2;
  for (const auto& [glyph, attribute] : cells) {
    page[at++] = glyph;
    page[at++] = attribute;
  }
  // The last column is included: two cells starting at column 10 end at column 11.
  return picture::RowLight(page, 3, 10, 9 + static_cast<int>(cells.size()), shadow);
}

// Luma of the palette's yellow (255, 255, 85), white, brown (170, 85, 0) and red (170, 0, 0);
// blue (0, 0, 170) is 19.38.
constexpr double kYellow = 235.62, kWhite = 255.0, kBrown = 100.725, kRed = 50.83;

TEST(RowLight, TakesEachCellsColoursInTheShareItsGlyphCovers) {
  struct Case {
    const char* name;
    // The list refers to its elements without owning them. They last as long as the table because
    // it is brace-initialised in place; a Case copied out of this scope would be left dangling.
    std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> cells;
    int shadow;
    // The expected mean is weighted by lit area, and black adds no area. A white block and half a
    // yellow one give (255 + 117.81) / 1.5 = 248.54; dividing by two cells would wrongly darken
    // it.
    double light;
  };
  const Case cases[] = {
      {"full block, yellow", {{0xDB, 0x0E}}, 1, kYellow},
      {"upper half, yellow over the blue shadow", {{0xDF, 0x1E}}, 1, kYellow},
      {"medium shade, yellow on brown", {{0xB1, 0x6E}}, 1, (kYellow + kBrown) / 2},
      {"dark shade, yellow on red", {{0xB2, 0x4E}}, 1, 0.75 * kYellow + 0.25 * kRed},
      {"white block and half a yellow one",
       {{0xDB, 0x0F}, {0xDC, 0x0E}},
       1,
       (kWhite + kYellow / 2) / 1.5},
      {"a blank between leaves the light alone", {{0xDB, 0x0F}, {0x20, 0x07}}, 1, kWhite},
      {"another shadow colour", {{0xDF, 0x8E}}, 8, kYellow},
      {"blue counted when it is not the shadow", {{0xDF, 0x1E}}, 8, (kYellow + 19.38) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> light = LightOf(c.cells, c.shadow);
    ASSERT_TRUE(light.has_value());
    EXPECT_NEAR(*light, c.light, 0.01);
  }
}

// With blue as the shadow and the rest black, no area is left to average over. An empty result
// keeps this apart from a stretch that is merely dark.
TEST(RowLight, NothingWhenOnlyShadowAndBlackAreThere) {
  EXPECT_FALSE(LightOf({{0xDC, 0x01}, {0xDB, 0x01}, {0x20, 0x00}}).has_value());
}

// A small but complete pair of layers: a ═ rule with a corner on row 1, blanks
// elsewhere, one legend entry per colour.
struct Layers {
  // Rows are UTF-8, so a byte index equals a column only where the row is ASCII. Row 1 takes three
  // bytes for each glyph, 240 in all, which is why the fault cases below edit other rows.
  std::vector<std::string> glyph_rows;
  // A legend line is an equals sign, the symbol, a space, the attribute in two hex digits and a
  // description. The number of lines here must match kLegendLines, or the expected line numbers
  // below go wrong.
  std::string legend = "# test layers\n=. 07 blank\n=E 0E messages\n=c 1B light cyan on blue\n";
  std::vector<std::string> colour_rows;

  Layers() {
    for (int row = 1; row <= 25; ++row) {
      glyph_rows.push_back(std::string(kColumns, ' '));
      // The message rows need their own symbol because the builder accepts just 0E there.
      colour_rows.push_back(std::string(kColumns, row == 23 || row == 24 ? 'E' : '.'));
    }
    std::string rule = "\u2554";                          // ╔
    // The corner is already column 1, so the loop adds 79 more glyphs to make 80.
    for (int i = 1; i < kColumns; ++i) rule += "\u2550";  // ═
    glyph_rows[0] = rule;
    colour_rows[0][0] = 'c';
  }
  std::string GlyphText() const {
    std::string text;
    for (const std::string& row : glyph_rows) text += row + "\n";
    return text;
  }
  std::string ColourText() const {
    std::string text = legend;
    for (const std::string& row : colour_rows) text += row + "\n";
    return text;
  }
  picture::PictureBuild Build() const {
    const std::string glyphs = GlyphText();
    const std::string colours = ColourText();
    return picture::BuildPicture({"picture.txt", glyphs}, {"picture.colors", colours});
  }
};

constexpr int kLegendLines = 4;  // the colour row of picture row N is on line N + 4

TEST(BuildPicture, TurnsLayersIntoCharacterAttributePairs) {
  const picture::PictureBuild build = Layers().Build();
  // The message is evaluated just when the check fails, so front() is not called on an empty list.
  ASSERT_TRUE(build.errors.empty()) << build.errors.front();
  EXPECT_EQ(build.bin[0], 0xC9);  // ╔
  EXPECT_EQ(build.bin[1], 0x1B);
  EXPECT_EQ(build.bin[2], 0xCD);  // ═
  EXPECT_EQ(build.bin[3], 0x07);
  const std::size_t row23 = 22 * kColumns * 2;
  EXPECT_EQ(build.bin[row23], 0x20);
  EXPECT_EQ(build.bin[row23 + 1], 0x0E);
  EXPECT_EQ(build.bin[picture::kPictureBytes - 2], 0x20);
}

TEST(BuildPicture, ReadsDosLineEndsTheSame) {
  Layers layers;
  std::string glyphs, colours;
  // A newline byte cannot occur inside a multi-byte UTF-8 glyph, so replacing byte by byte changes
  // the line ends alone. A carriage return taken as a glyph would make each row 81 long.
  for (const char ch : layers.GlyphText())
    glyphs += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  for (const char ch : layers.ColourText())
    colours += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const picture::PictureBuild build =
      picture::BuildPicture({"picture.txt", glyphs}, {"picture.colors", colours});
  ASSERT_TRUE(build.errors.empty()) << build.errors.front();
  EXPECT_EQ(build.bin, layers.Build().bin);
}

// Each fault is reported with the file, line and column where it is, so the
// picture can be mended in an editor.
TEST(BuildPicture, NamesWhereEachFaultIs) {
  struct Case {
    const char* name;
    std::function<void(Layers&)> spoil;
    std::string where;  // "file:line:column: " or "file:line: "
    std::string what;
  };
  const Case cases[] = {
      {"glyph outside code page 437", [](Layers& l) { l.glyph_rows[4].replace(9, 1, "\u2603"); },
       "picture.txt:5:10: ", "not in code page 437"},
      {"broken UTF-8", [](Layers& l) { l.glyph_rows[6][2] = '\xC3'; },
       "picture.txt:7:3: ", "invalid UTF-8"},
      {"short glyph row", [](Layers& l) { l.glyph_rows[2].pop_back(); },
       "picture.txt:3: ", "has 79 glyphs"},
      {"long glyph row", [](Layers& l) { l.glyph_rows[2] += "x"; },
       "picture.txt:3: ", "has 81 glyphs"},
      {"missing glyph row", [](Layers& l) { l.glyph_rows.pop_back(); },
       "picture.txt:24: ", "has 24 lines"},
      {"extra glyph row", [](Layers& l) { l.glyph_rows.push_back(""); },
       "picture.txt:26: ", "has 26 lines"},
      {"text on a message row", [](Layers& l) { l.glyph_rows[22][6] = 'x'; },
       "picture.txt:23:7: ", "must be spaces"},
      {"colour on a message row", [](Layers& l) { l.colour_rows[23][79] = '.'; },
       "picture.colors:" + std::to_string(24 + kLegendLines) + ":80: ", "must be 0E, not 07"},
      {"blinking attribute", [](Layers& l) { l.legend += "=b 8F\n"; },
       "picture.colors:5:4: ", "blink"},
      {"symbol without legend", [](Layers& l) { l.colour_rows[1][40] = 'z'; },
       "picture.colors:" + std::to_string(2 + kLegendLines) + ":41: ", "'z' has no legend"},
      {"symbol defined twice", [](Layers& l) { l.legend += "=c 1F\n"; },
       "picture.colors:5:2: ", "already in the legend"},
      {"malformed legend", [](Layers& l) { l.legend += "=x 1\n"; },
       "picture.colors:5: ", "legend line"},
      {"short colour row", [](Layers& l) { l.colour_rows[9].pop_back(); },
       "picture.colors:" + std::to_string(10 + kLegendLines) + ": ", "has 79 symbols"},
      {"missing colour row", [](Layers& l) { l.colour_rows.pop_back(); },
       "picture.colors:" + std::to_string(24 + kLegendLines) + ": ", "has 24 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a fresh copy, so a fault cannot carry over into the next one.
    Layers layers;
    c.spoil(layers);
    const picture::PictureBuild build = layers.Build();
    ASSERT_FALSE(build.errors.empty());
    // One fault may lead to further errors, so any of them may match, but place and message must
    // agree in the same one. The space ending each place keeps a whole-line report from matching
    // one that also gives a column.
    bool found = false;
    for (const std::string& error : build.errors)
      found = found || (error.starts_with(c.where) && error.find(c.what) != std::string::npos);
    EXPECT_TRUE(found) << "first error: " << build.errors.front();
  }
}

}  // namespace
