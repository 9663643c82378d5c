// The text effects: each one's colours and waits cell by cell, the keyboard
// poll of WriteAt, and ESC stopping an effect before its next write.
#include "bbsad/text_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/text_screen.h"
#include "support/case_table.h"
#include "support/intro_fixture.h"

namespace bbsad {
namespace {

// Runs the text effects on a simulated screen and clock, and checks what each leaves on one row
// and how long it waits. One fixture installs a clock that takes a snapshot of the row at each
// timed wait, so a test replays an effect as a list of steps and compares colours, order and
// durations with a table. The other fixture uses a clock that can press a key in the middle of a
// wait, which the ESC cases need. Screen positions passed to the effects are 1-based, while the
// strings in a snapshot are indexed from 0.
constexpr std::uint8_t kRow = 5;

// A clock that keeps, for every timed wait, how long it was and what the
// row being written showed meanwhile.
class StepClock final : public pc::Clock {
 public:
  // One timed wait, with the row as it stood when the wait began, so a write shows up in the step
  // that follows it.
  struct Step {
    pc::Ms ms = 0;
    int last_column = 0;  // 1-based, the cell written last
    std::string chars;
    std::string attrs;
  };
  pc::Ms Now() override { return now_; }
  // A wait with a deadline jumps straight to it. A wait for kForever leaves the time alone, and in
  // both cases the condition is asked just once, so nothing here can block.
  bool WaitUntil(pc::FunctionRef<bool()> ready, pc::Ms deadline) override {
    if (deadline != pc::kForever && deadline > now_) now_ = deadline;
    return ready();
  }
  void Sleep(pc::Ms ms, pc::Ms deadline) override {
    // The cursor rests one cell past the last write, hence the minus one. The attributes start as
    // 80 NULs and the loop fills them in, column 1 going to index 0.
    Step step{ms, pc::WhereX() - 1, pc::RowText(pc::WhereY()), std::string(80, '\0')};
    for (int column = 1; column <= 80; ++column)
      step.attrs[column - 1] = static_cast<char>(pc::AttrAt(column, pc::WhereY()));
    steps.push_back(step);
    // Time moves to the deadline rather than by ms, and a deadline already past cannot turn it
    // back.
    now_ = std::max(now_, deadline);
  }
  // Adds up the requested lengths, independently of the deadlines that move the time.
  pc::Ms Total() const {
    pc::Ms total = 0;
    for (const Step& step : steps) total += step.ms;
    return total;
  }
  std::vector<Step> steps;

 private:
  pc::Ms now_ = 0;
};

struct ColourWait {
  std::uint8_t colour;
  pc::Ms ms;
  bool operator==(const ColourWait&) const = default;
};

class EffectsTest : public test_support::IntroFixture {
 protected:
  // The base set-up runs first, so the clock, break setting and row set here are the ones the test
  // sees. The row is filled with dots in 0x0E, a character and a colour that a stray write would
  // disturb; Screen() counts from 0, so row 5 is index 4 there.
  void SetUp() override {
    IntroFixture::SetUp();
    clock = StepClock{};
    pc::UseClock(&clock);
    pc::SetBreakChecking(false);  // as the intro runs: Ctrl+C is a key
    pc::Screen().Fill(0, kRow - 1, 79, kRow - 1, 0x0E);
    for (int column = 0; column < 80; ++column) pc::Screen().Char(column, kRow - 1) = '.';
  }
  StepClock clock;
};

// One fade: the colour and length of each wait in order, with vanish choosing the fade-out to 0
// over the blink.
struct FadeCase {
  const char* name;
  std::uint16_t step_ms;
  bool vanish;
  std::vector<ColourWait> expected;
};
// Each list opens with four waits of step_ms in 8, 7, 15, 15. Without vanish come 15 waits of 100
// ms alternating 8 and 7, whatever the step, then white with a wait of 0, which is still recorded.
// At step 250 that makes 1000 + 1500 = 2500 ms; vanishing takes seven steps, 1750 ms.
const FadeCase kFadeCases[] = {
    {"step 250, ending white after the blink",
     250,
     false,
     {{8, 250}, {7, 250}, {15, 250}, {15, 250}, {8, 100}, {7, 100}, {8, 100},
      {7, 100}, {8, 100}, {7, 100},  {8, 100},  {7, 100}, {8, 100}, {7, 100},
      {8, 100}, {7, 100}, {8, 100},  {7, 100},  {8, 100}, {15, 0}}},
    {"step 250, vanishing",
     250,
     true,
     {{8, 250}, {7, 250}, {15, 250}, {15, 250}, {7, 250}, {8, 250}, {0, 250}}},
    {"step 100, the blink keeps its own pace",
     100,
     false,
     {{8, 100}, {7, 100}, {15, 100}, {15, 100}, {8, 100}, {7, 100}, {8, 100},
      {7, 100}, {8, 100}, {7, 100},  {8, 100},  {7, 100}, {8, 100}, {7, 100},
      {8, 100}, {7, 100}, {8, 100},  {7, 100},  {8, 100}, {15, 0}}},
    {"step 400, vanishing",
     400,
     true,
     {{8, 400}, {7, 400}, {15, 400}, {15, 400}, {7, 400}, {8, 400}, {0, 400}}},
};

using FadeTextTest = testing_support::CaseTest<EffectsTest, FadeCase>;

TEST_P(FadeTextTest, FadeTextColoursAndWaits) {
  const FadeCase& c = TheCase();

  const std::string text = "BBS-Tools";
  constexpr int kColumn = 43;
  EXPECT_EQ(FadeText(text, kColumn, kRow, c.step_ms, c.vanish, true), Outcome::kFinished);
  std::vector<ColourWait> seen;
  for (const StepClock::Step& step : clock.steps) {
    EXPECT_EQ(step.chars.substr(kColumn - 1, text.size()), text);
    const auto attr = static_cast<std::uint8_t>(step.attrs[kColumn - 1]);
    // Every cell of the text shows the same colour on the black background.
    EXPECT_EQ(step.attrs.substr(kColumn - 1, text.size()), std::string(text.size(), attr));
    // The high nibble holds background and blink, so it must be zero.
    EXPECT_EQ(attr & 0xF0, 0);
    seen.push_back({attr, step.ms});
  }
  EXPECT_EQ(seen, c.expected);
  // The cells around the text are untouched.
  EXPECT_EQ(pc::CharAt(kColumn - 1, kRow), '.');
  // The text has nine letters and fills columns 43 to 51, so column 52 is the first one after it.
  EXPECT_EQ(pc::CharAt(kColumn + 9, kRow), '.');
  EXPECT_EQ(pc::AttrAt(kColumn + 9, kRow), 0x0E);
}
INSTANTIATE_TEST_SUITE_P(Cases, FadeTextTest, testing_support::ValuesOf(kFadeCases),
                         testing_support::CaseName());

struct LetterCase {
  const char* name;
  std::string text;
  // The leftmost cell of the text, also when the letters are visited from the right.
  std::uint8_t column;
  bool right_to_left;
  bool appear;
  std::vector<int> columns;  // in the order visited
  // The three colours each letter passes through before the next one is touched.
  std::vector<std::uint8_t> colours;
};
const LetterCase kLetterCases[] = {
    {"right to left, flickering out",
     "DoomStuff",
     31,
     true,
     false,
     {39, 38, 37, 36, 35, 34, 33, 32, 31},
     {8, 7, 0}},
    {"left to right, flickering out", "Demos", 22, false, false, {22, 23, 24, 25, 26}, {8, 7, 0}},
    {"left to right, lighting up", "Greets:", 5, false, true, {5, 6, 7, 8, 9, 10, 11}, {7, 8, 15}},
    {"right to left, lighting up", "Q!", 70, true, true, {71, 70}, {7, 8, 15}},
};

using LetterTextTest = testing_support::CaseTest<EffectsTest, LetterCase>;

TEST_P(LetterTextTest, LetterTextColoursAndOrder) {
  const LetterCase& c = TheCase();
  EXPECT_EQ(LetterText(c.text, c.column, kRow, c.right_to_left, c.appear), Outcome::kFinished);
  // Each letter is written three times with a 50 ms wait after each, so "DoomStuff" gives 27 steps
  // and 1350 ms. This has to be an ASSERT because the loop below indexes the steps.
  ASSERT_EQ(clock.steps.size(), 3 * c.text.size());
  EXPECT_EQ(clock.Total(), 150 * c.text.size());
  for (std::size_t visit = 0; visit < c.columns.size(); ++visit) {
    const int column = c.columns[visit];
    SCOPED_TRACE(column);
    for (std::size_t i = 0; i < 3; ++i) {
      const StepClock::Step& step = clock.steps[3 * visit + i];
      EXPECT_EQ(step.ms, 50u);
      EXPECT_EQ(step.last_column, column);
      EXPECT_EQ(static_cast<std::uint8_t>(step.attrs[column - 1]), c.colours[i]);
      // Direction changes the order of visits but not the letter in a cell: with "DoomStuff" at
      // 31, column 39 comes first and holds text[8], the last 'f'.
      EXPECT_EQ(step.chars[column - 1], c.text[column - c.column]);
      // Letters done keep their last colour; those still to come show the row as it was.
      for (std::size_t other = 0; other < c.columns.size(); ++other) {
        if (other == visit) continue;
        const auto attr = static_cast<std::uint8_t>(step.attrs[c.columns[other] - 1]);
        EXPECT_EQ(attr, other < visit ? c.colours[2] : 0x0E);
      }
    }
  }

  // Drops the steps of the case above, so that any left now come from the empty text.
  clock.steps.clear();
  EXPECT_EQ(LetterText("", 10, kRow, false, true), Outcome::kFinished);
  EXPECT_TRUE(clock.steps.empty()) << "an empty text writes nothing";
}
INSTANTIATE_TEST_SUITE_P(Cases, LetterTextTest, testing_support::ValuesOf(kLetterCases),
                         testing_support::CaseName());

TEST_F(EffectsTest, WriteAtKeepsTheBackgroundAndDropsBlink) {
  // 0x9E is blink 0x80, background 0x10 and foreground 0x0E. Keeping just the background and
  // adding colour 8 gives 0x18.
  pc::SetTextAttr(0x9E);  // blinking yellow on blue
  EXPECT_EQ(WriteAt(10, kRow, 8, "abc", 40, false), Outcome::kFinished);
  EXPECT_EQ(pc::AttrAt(10, kRow), 0x18);
  EXPECT_EQ(pc::AttrAt(12, kRow), 0x18);
  EXPECT_EQ(pc::TextAttr(), 0x18) << "the colour stays for what comes next";
  EXPECT_EQ(pc::WhereX(), 13);
  ASSERT_EQ(clock.steps.size(), 1u);
  EXPECT_EQ(clock.steps[0].ms, 40u);
  EXPECT_EQ(clock.steps[0].chars.substr(9, 3), "abc") << "written before the wait";
}

struct PollCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  bool poll;
  // Keystrokes still waiting after the call; an extended key counts as one.
  int left;
  Outcome outcome;
};
const PollCase kPollCases[] = {
    {"no poll: the buffer is not touched", {27, 'a'}, false, 2, Outcome::kFinished},
    {"one plain key a call", {'a', 'b'}, true, 1, Outcome::kFinished},
    {"an extended key goes whole",
     {pc::ExtendedKey(pc::kScanDown), 'a'},
     true,
     1,
     Outcome::kFinished},
    {"an extended key with scan code 27 is not ESC",
     {pc::ExtendedKey(27)},
     true,
     0,
     Outcome::kFinished},
    {"Ctrl+C is just a key", {3}, true, 0, Outcome::kFinished},
    {"nothing waiting", {}, true, 0, Outcome::kFinished},
    {"ESC: reported, nothing written, no wait", {27, 'a'}, true, 1, Outcome::kEscPressed},
};

using WriteAtPollTest = testing_support::CaseTest<EffectsTest, PollCase>;

TEST_P(WriteAtPollTest, WriteAtPollTakesAtMostOneKeystroke) {
  const PollCase& c = TheCase();
  for (std::uint16_t key : c.keys) pc::PushKey(key);
  EXPECT_EQ(WriteAt(1, kRow, 15, "x", 10, c.poll), c.outcome);
  EXPECT_EQ(pc::KeysWaiting(), c.left);
  const bool written = c.outcome == Outcome::kFinished;
  // A dot still in the cell shows that the ESC was noticed before the write, not after it.
  EXPECT_EQ(pc::CharAt(1, kRow), written ? 'x' : '.');
  EXPECT_EQ(clock.steps.size(), written ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, WriteAtPollTest, testing_support::ValuesOf(kPollCases),
                         testing_support::CaseName());

TEST_F(EffectsTest, WaitMsWaitsItsMilliseconds) {
  // Runs from no wait at all to the largest 16-bit value; even 0 must reach the clock as one
  // sleep.
  for (const std::uint16_t ms : std::array<std::uint16_t, 4>{0, 1, 999, 65535}) {
    SCOPED_TRACE(ms);
    clock.steps.clear();
    const pc::Ms before = clock.Now();
    WaitMs(ms);
    ASSERT_EQ(clock.steps.size(), 1u);
    EXPECT_EQ(clock.steps[0].ms, ms);
    // Sleep moves the time to the deadline it is given, so this checks the deadline as well as the
    // length.
    EXPECT_EQ(clock.Now() - before, ms);
  }
}

// ESC read by a polling step stops the effect there: neither that step's
// write nor any later one is made, and no further time passes.
class EffectsExitTest : public test_support::IntroFixture {
 protected:
  void SetUp() override {
    IntroFixture::SetUp();
    clock = pc::VirtualClock{};
    pc::UseClock(&clock);
  }
  pc::VirtualClock clock;
};

struct EscInEffectCase {
  const char* name;
  bool vanish;  // the fade ends in a fade-out rather than the blink
  pc::Ms pressed_at;
  pc::Ms exit_at;
  std::uint8_t colour_left;  // what the effect's cells show when it stops
};
// With steps of 250 ms, writes fall at 0, 250, 500 and 750, and the blink or fade-out starts at
// 1000. A key at 600 is therefore found at 750; one at 1020 at the blink's second write, 1100; one
// at 1300 at the fade-out's last write, 1500, leaving the 8 written at 1250.
const EscInEffectCase kEscInEffectCases[] = {
    {"in the fade-in", false, 600, 750, 15},
    {"in the blink", false, 1'020, 1'100, 8},
    {"in the fade-out", true, 1'300, 1'500, 8},
};

using EffectsEscTest = testing_support::CaseTest<EffectsExitTest, EscInEffectCase>;

TEST_P(EffectsEscTest, EscEndsTheEffectBeforeItsNextWrite) {
  const EscInEffectCase& c = TheCase();
  clock.At(c.pressed_at, [] { pc::PushKey(27); });
  // No effect uses 0xFF here, so it remains if the clock never gets to exit_at.
  std::uint8_t colour_seen = 0xFF;
  clock.At(c.exit_at, [&] { colour_seen = pc::AttrAt(30, kRow); });
  EXPECT_EQ(FadeText("Sysop", 30, kRow, 250, c.vanish, true), Outcome::kEscPressed);
  EXPECT_EQ(colour_seen, c.colour_left);
  // The colour alone cannot settle the fade-in case, since the write due at 750 would be 15 again;
  // the time standing still at exit_at does.
  EXPECT_EQ(clock.Now(), c.exit_at);
  EXPECT_EQ(pc::AttrAt(30, kRow), c.colour_left) << "no write after the ESC";
  // The poll that found the ESC also took it out of the buffer.
  EXPECT_EQ(pc::KeysWaiting(), 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, EffectsEscTest, testing_support::ValuesOf(kEscInEffectCases),
                         testing_support::CaseName());

}  // namespace
}  // namespace bbsad
