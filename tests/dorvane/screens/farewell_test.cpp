// The farewell marquee: the bytes and their timing, the loop bounds and the
// row it leaves behind.
#include "dorvane/screens/farewell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/case_table.h"
#include "support/cp437_string.h"
#include "support/session.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;
using namespace testing_support::golden;
using testing_support::ScreenTest;

class FarewellTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    pc::ConOut().SetObserver([this](std::string_view bytes) {
      writes.push_back(Write{pc::NowMs(), std::string(bytes)});
    });
  }
  void TearDown() override {
    pc::ConOut().SetObserver(nullptr);
    ScreenTest::TearDown();
  }
  void UseColours(int outer, int inner, int center) {
    Marquee.MarqueeOuterColor = static_cast<std::uint8_t>(outer);
    Marquee.MarqueeInnerColor = static_cast<std::uint8_t>(inner);
    Marquee.MarqueeCenterColor = static_cast<std::uint8_t>(center);
  }
  struct Write {
    pc::Ms at_ms;
    std::string bytes;
  };
  std::vector<Write> writes;  // every write to the local console, with its time
};

// One sub-step as the caller receives it.
std::string SubStep(int colour, int column, int row, char letter) {
  return Color(colour, 0) + Goto(column, row) + std::string(1, letter);
}

TEST_F(FarewellTest, EightLettersMakeOneStepOfEightTimedSubSteps) {
  Marquee.MarqueeText = Text("ABCDEFGH");
  UseColours(3, 5, 14);  // distinct, so that each one's place shows
  FarewellMarquee(40, 10, 7);

  // Letters i-2 .. i+4 for i = 3, then letter i-2 blanked.
  const std::string expected = SubStep(8, 11, 7, 'A') + SubStep(3, 12, 7, 'B') +
                               SubStep(5, 13, 7, 'C') + SubStep(14, 14, 7, 'D') +
                               SubStep(5, 15, 7, 'E') + SubStep(3, 16, 7, 'F') +
                               SubStep(8, 17, 7, 'G') + SubStep(0, 11, 7, 'A');
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(clock.sleeps(), std::vector<pc::Ms>(8, 40));

  // Each sub-step: its colour, then the wait, then the cursor and the letter.
  ASSERT_EQ(writes.size(), 24u);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(writes[3 * k].at_ms, 40u * k) << "colour before the wait";
    EXPECT_EQ(writes[3 * k + 1].at_ms, 40u * (k + 1)) << "cursor after the wait";
    EXPECT_EQ(writes[3 * k + 2].at_ms, 40u * (k + 1));
    EXPECT_EQ(writes[3 * k + 2].bytes.size(), 1u);
  }
  // Letter 8 is never sent, and letter 1 ends black on black.
  EXPECT_EQ(pc::CharAt(18, 7), ' ');
  EXPECT_EQ(pc::CharAt(11, 7), 'A');
  EXPECT_EQ(pc::AttrAt(11, 7), 0x00);
  EXPECT_EQ(pc::AttrAt(14, 7), 0x0E);
}

struct ShortTextCase {
  const char* name;
  std::string_view text;
};
const ShortTextCase kShortTextCases[] = {
    {"empty", ""}, {"one letter", "A"}, {"seven letters", "ABCDEFG"}};

using ShortFarewellTest = testing_support::CaseTest<FarewellTest, ShortTextCase>;

TEST_P(ShortFarewellTest, TextsShorterThanEightSendNothing) {
  Marquee.MarqueeText = Text(TheCase().text);
  UseColours(8, 7, 15);
  FarewellMarquee(25, 15, 12);
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(clock.waits(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, ShortFarewellTest, testing_support::ValuesOf(kShortTextCases),
                         testing_support::CaseName());

TEST_F(FarewellTest, TheDoorsSweepTakesThirtyEightStepsAndNeverSendsTheLastLetter) {
  const std::string text = Cp437String("     Zeq-Dorvane V1.3ß by Tomble/Zeq         "_cp437);
  ASSERT_EQ(text.size(), 45u);
  Marquee.MarqueeText = Text(text);
  UseColours(8, 7, 15);
  line.Type("x");  // keys typed meanwhile are left alone
  pc::PushKey(pc::CharKey(27));
  FarewellMarquee(25, 15, 12);

  std::string expected;
  struct Sub {
    int offset, colour;
  };
  const Sub subs[] = {{-2, 8}, {-1, 8}, {0, 7}, {1, 15}, {2, 7}, {3, 8}, {4, 8}, {-2, 0}};
  for (int i = 3; i <= 40; ++i)
    for (const Sub& s : subs)
      expected += SubStep(s.colour, 15 + i + s.offset, 12, text[i + s.offset - 1]);
  EXPECT_EQ(line.sent, expected);

  EXPECT_EQ(clock.sleeps(), std::vector<pc::Ms>(304, 25));
  EXPECT_EQ(clock.Now(), 7600u);
  std::set<int> columns;
  for (std::size_t n = 1; n < writes.size(); n += 3) {
    const std::string& bytes = writes[n].bytes;  // ESC [ 12 ; column H
    columns.insert(std::stoi(bytes.substr(bytes.find(';') + 1)));
  }
  EXPECT_EQ(columns.size(), 44u);
  EXPECT_EQ(*columns.begin(), 16);
  EXPECT_EQ(*columns.rbegin(), 59) << "letter 45 (column 60) is never sent";
  EXPECT_EQ(line.incoming.size(), 1u);
  EXPECT_EQ(pc::KeysWaiting(), 1);

  // Letters 1 .. 38 end blanked; the visible ones have all gone.
  for (int p = 1; p <= 38; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pc::AttrAt(15 + p, 12), 0x00);
  }
  EXPECT_EQ(pc::RowText(12).find_first_not_of(' ', 15 + 38), std::string::npos);
}

TEST_F(FarewellTest, TheSweepKeepsItsTimeWhenEveryWriteTakesTime) {
  // A slow console: each write costs a millisecond outside the waits.
  constexpr pc::Ms kWriteMs = 1;
  pc::ConOut().SetObserver([this](std::string_view bytes) {
    writes.push_back(Write{pc::NowMs(), std::string(bytes)});
    clock.Advance(kWriteMs);
  });
  Marquee.MarqueeText = Text("     Zeq-Dorvane V1.3\xe1 by Tomble/Zeq         ");
  UseColours(8, 7, 15);
  FarewellMarquee(25, 15, 12);

  ASSERT_EQ(writes.size(), 3u * 304);
  // The first colour goes out before the first wait; the last letter after the last.
  EXPECT_EQ(writes.back().at_ms - writes.front().at_ms, kWriteMs + 7600 + kWriteMs);
  // Every letter goes out on its own deadline, 25 ms after the one before.
  for (std::size_t k = 0; k < 304; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(writes[3 * k + 1].at_ms, kWriteMs + 25 * (k + 1)) << "the cursor after the wait";
  }
}

}  // namespace
}  // namespace dorvane
