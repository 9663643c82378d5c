// The home screen and the menu: the bytes of the frame and the entries, the
// screen they leave cell by cell, the highlight's wrap and the menu keys.
#include "dorvane/screens/menu.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>

#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/texts.h"
#include "support/case_table.h"
#include "support/session.h"

namespace dorvane {
namespace {

using namespace pc::literals;
using namespace testing_support::golden;
using testing_support::LocalCell;
using testing_support::ScreenTest;
using testing_support::ShownCell;

using namespace testing_support::home;

// These tests drive the menu code through the shared `line`, `Menu` and local screen state, and
// check both the bytes sent to the caller and the cells left on the sysop's screen. Drawing is
// checked once as a byte string and once against a hand-painted 80 by 25 model. The stepping rule
// is tested by itself from a table. The key loop has no natural end while it waits for keys, so
// those tests leave it through Enter or through an exception raised when the input runs dry.
class MenuTest : public ScreenTest {};

using HomeScreenTest = testing_support::InEachLanguage<ScreenTest>;

// Comparing the whole string also catches an extra, missing or reordered byte. The choice must end
// at 1 because the frame alone highlights nothing; the first step of +1 does.
TEST_P(HomeScreenTest, BytesInOrder) {
  DrawMainFrame();
  DrawMenu(+1);
  EXPECT_EQ(line.sent, MainFrameBytes() + MenuBytes(1));
  EXPECT_EQ(Menu.MenuChoice, 1);
}
INSTANTIATE_TEST_SUITE_P(Languages, HomeScreenTest, testing::ValuesIn(testing_support::kLanguages),
                         testing_support::LanguageName);

TEST_F(MenuTest, CreditsLineNamesAFidoNetAndAnInternetAddressWithinTheBox) {
  const std::string credits(texts::kCreditsLine);
  // The box spans columns 1 to 79 and column 80 holds its shadow, so an 80th character would
  // overwrite the shadow.
  EXPECT_LE(credits.size(), 79u);
  EXPECT_TRUE(std::regex_match(
      credits,
      std::regex(
          R"(coded by : Tomble/Zeq \* Fido: \d+:\d+/\d+\.\d+ \* Internet:[^ @]+@[^ @]+\.[a-z]+)")))
      << credits;
}

// The home screen painted from its description, region by region.
class ExpectedScreen {
 public:
  // Cells that no later call paints stay grey blanks on black, so stray output in the gaps between
  // regions fails the comparison too.
  ExpectedScreen() {
    for (auto& row : cells_) row.fill(ShownCell{U' ', 7, 0});
  }
  // Columns and rows count from 1, and the text must fit its row because nothing wraps. The cast
  // keeps bytes above 127 from turning negative where char is signed.
  void Text(int column, int row, std::string_view cp437, int fg, int bg) {
    for (char ch : cp437) Put(column++, row, static_cast<unsigned char>(ch), fg, bg);
  }
  // Both ends are included, so a run from 80 to 80 paints one cell.
  void Run(int first, int last, int row, char glyph, int fg, int bg) {
    for (int column = first; column <= last; ++column)
      Put(column, row, static_cast<unsigned char>(glyph), fg, bg);
  }
  const ShownCell& At(int column, int row) const { return cells_[row - 1][column - 1]; }

 private:
  // Bytes below 0x80 keep their value and the rest go through the code page table, so 0xDF becomes
  // U+2580. A later call overwrites an earlier one, which lets text go on top of a blank run.
  void Put(int column, int row, unsigned char byte, int fg, int bg) {
    cells_[row - 1][column - 1] =
        ShownCell{byte < 0x80 ? char32_t{byte} : pc::kCp437ToUnicode[byte],
                  static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
  }
  std::array<std::array<ShownCell, 80>, 25> cells_;
};

TEST_F(MenuTest, HomeScreenCellByCellWithShadows) {
  // Rows 24 and 25 belong to the status lines and must survive.
  pc::Screen().Fill(0, 23, 79, 24, 0x1F);
  // The screen object counts from 0, so row index 23 is row 24 here. The letters reveal any
  // drawing that spills below row 23.
  for (int column = 1; column <= 80; ++column) pc::Screen().Char(column - 1, 23) = 'S';
  DrawMainFrame();
  DrawMenu(+1);

  ExpectedScreen want;
  const char upper = kUpper[0], lower = kLower[0], block = kBlock[0];
  // Title bar and its shadow.
  want.Text(1, 1, kBanner, 11, 1);
  // Blanks from column 43 carry the blue bar on to column 79.
  want.Run(43, 79, 1, ' ', 11, 1);
  want.Run(80, 80, 1, lower, 8, 0);
  want.Run(2, 80, 2, upper, 8, 0);
  // Entries and their shadows: half block right of the entry, upper halves
  // under it from its second column to one past its end.
  for (int k = 1; k <= 4; ++k) {
    // Entries 1 to 4 land on rows 6, 8, 10 and 12, leaving the odd row under each for its shadow.
    const int row = 4 + 2 * k;
    want.Text(25, row, testing_support::ExpectedTexts().entries[k - 1], 15, k == 1 ? 4 : 6);
    want.Run(54, 54, row, lower, 8, 0);
    want.Run(26, 54, row + 1, upper, 8, 0);
  }
  // The box and its shadow.
  for (int row = 18; row <= 20; ++row) want.Run(1, 79, row, ' ', 15, 1);
  // The shadow begins half a row below the box's top edge, hence a half block on row 18 and full
  // blocks on the two rows after it.
  want.Run(80, 80, 18, lower, 8, 0);
  want.Run(80, 80, 19, block, 8, 0);
  want.Run(80, 80, 20, block, 8, 0);
  want.Run(2, 80, 21, upper, 8, 0);
  want.Text(5, 18, testing_support::ExpectedTexts().help, 15, 1);
  want.Text(1, 19, texts::kCreditsLine, 11, 1);
  want.Text(13, 20, kGreetings, 11, 1);

  // The loop stops at row 23; the two status rows are checked separately below.
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
      const ShownCell got = LocalCell(column, row);
      const ShownCell& expected = want.At(column, row);
      EXPECT_EQ(got.glyph, expected.glyph);
      EXPECT_EQ(got.background, expected.background);
      // A blank shows no foreground, so its colour may differ without changing the picture.
      if (expected.glyph != U' ') {
        EXPECT_EQ(got.foreground, expected.foreground);
      }
    }
  }
  // 0x1F is background 1 times 16 plus foreground 15.
  EXPECT_EQ(pc::AttrAt(22, 18), 0x1F) << "the help text starts in column 22";
  EXPECT_EQ(pc::CharAt(22, 18), 'B');
  EXPECT_EQ(pc::CharAt(57, 18), 'n');
  EXPECT_EQ(pc::RowText(24), std::string(80, 'S'));
  EXPECT_EQ(pc::AttrAt(80, 25), 0x1F);
}

TEST(NextMenuChoice, MovesAndWraps) {
  struct Case {
    int choice, step, next;
  };
  const Case cases[] = {
      {0, +1, 1},                                      // the first move highlights entry 1
      {1, +1, 2}, {2, +1, 3}, {3, +1, 4}, {4, +1, 1},  // down, wrapping from 4 to 1
      {4, -1, 3}, {3, -1, 2}, {2, -1, 1}, {1, -1, 4},  // up, wrapping from 1 to 4
      {1, 0, 1},  {3, 0, 3},  {4, 0, 4},               // step 0 only redraws
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.choice << " by " << c.step);
    EXPECT_EQ(NextMenuChoice(static_cast<std::int8_t>(c.choice), static_cast<std::int8_t>(c.step)),
              c.next);
  }
}

// Each draw starts from the choice the previous one stored: 1 steps up to 4, step 0 repeats 4, and
// +1 wraps to 1. Clearing the sent bytes between draws isolates each one.
TEST_F(MenuTest, OneMoveSendsTheYellowSequenceAndAllFourEntries) {
  Menu.MenuChoice = 1;
  DrawMenu(-1);
  EXPECT_EQ(line.sent, MenuBytes(4));
  line.sent.clear();
  DrawMenu(0);
  EXPECT_EQ(line.sent, MenuBytes(4));
  line.sent.clear();
  DrawMenu(+1);
  EXPECT_EQ(line.sent, MenuBytes(1));
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // Columns 25 and 53 are the two ends of an entry, so a highlight that is too short or left
    // behind shows up here.
    EXPECT_EQ(pc::AttrAt(25, 4 + 2 * k), k == 1 ? 0x4F : 0x6F);
    EXPECT_EQ(pc::AttrAt(53, 4 + 2 * k), k == 1 ? 0x4F : 0x6F);
  }
}

// Thrown from the empty-line hook to break out of the key loop; a type of its own cannot be
// mistaken for another failure.
struct EndOfKeys {};

// The highlighted entry after the caller's keys, read from the local screen.
int HighlightedRow() {
  // Gives 0 when no row is highlighted and -1 when several are: rows 6 and 8 both lit set 6, then
  // -1. Neither value can match a real entry's row.
  int found = 0;
  for (int row : {6, 8, 10, 12})
    if (pc::AttrAt(25, row) == 0x4F) found = found ? -1 : row;
  return found;
}

struct MenuKeysCase {
  const char* name;
  std::string keys;
  int choice;
};
// Each case starts with entry 1 highlighted, so "2222" runs 2, 3, 4, 1. Escape sequences arrive as
// separate bytes, none of which is a menu key.
const MenuKeysCase kMenuKeysCases[] = {
    {"nothing", "", 1},
    {"8 up from 1 wraps", "8", 4},
    {"2 down", "2", 2},
    {"2 four times wraps", "2222", 1},
    {"H up", "H", 4},
    {"small h up", "h", 4},
    {"P down", "P", 2},
    {"small p down twice", "pp", 3},
    {"up then down", "82", 1},
    {"cursor down sequence", "\x1b[B", 1},
    {"cursor up sequence", "\x1b[A", 1},
    {"ESC alone", "\x1b", 1},
    {"other keys", "x9q 0\n\x7f", 1},
    {"a byte above 127", "\xc8\xd0", 1},  // 'H' and 'P' with bit 7 set are not H and P
};

using MenuKeysTest = testing_support::CaseTest<MenuTest, MenuKeysCase>;

TEST_P(MenuKeysTest, CallerKeysMoveTheHighlight) {
  const MenuKeysCase& c = TheCase();
  line.Type(c.keys);
  line.on_empty = [] { throw EndOfKeys{}; };
  EXPECT_THROW(RunMenu(), EndOfKeys);
  // An empty queue proves that ignored keys were consumed too.
  EXPECT_TRUE(line.incoming.empty());
  EXPECT_EQ(Menu.MenuChoice, c.choice);
  // The stored choice and the painted highlight are checked apart, since either could move without
  // the other.
  EXPECT_EQ(HighlightedRow(), 4 + 2 * c.choice);
}
INSTANTIATE_TEST_SUITE_P(Cases, MenuKeysTest, testing_support::ValuesOf(kMenuKeysCases),
                         testing_support::CaseName());

TEST_F(MenuTest, EnterOnTheLastEntryLeavesWithQuitFlagClear) {
  line.Type("8\r");
  RunMenu();
  EXPECT_EQ(Menu.MenuChoice, 4);
  EXPECT_EQ(Menu.QuitFlag, 0);
  EXPECT_EQ(line.received, 2);
  // Entry 1 is drawn on entry and entry 4 after the 8; Enter sends nothing, and the loop does not
  // draw the main frame itself.
  EXPECT_EQ(line.sent, MenuBytes(1) + MenuBytes(4));
}

TEST_F(MenuTest, LocalCursorKeysMoveTheHighlightWithoutCarrier) {
  line.carrier = false;
  // Down, down, up runs 1, 2, 3, 2.
  pc::PushKey(pc::ExtendedKey(pc::kScanDown));
  pc::PushKey(pc::ExtendedKey(pc::kScanDown));
  pc::PushKey(pc::ExtendedKey(pc::kScanUp));
  pc::PushKey(pc::ExtendedKey(pc::kScanRight));  // 77 is no menu key
  // With the local keys used up, the virtual clock's exception ends the wait.
  EXPECT_THROW(RunMenu(), pc::VirtualClock::Stalled);
  EXPECT_EQ(Menu.MenuChoice, 2);
  EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
}

}  // namespace
}  // namespace dorvane
