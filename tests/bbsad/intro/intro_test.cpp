// The intro's driver on the virtual clock: the start-up, one whole cycle of
// the message script, ESC at the polling steps, and the exit sequence.
#include "bbsad/intro.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "bbsad/assets.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"
#include "support/case_table.h"
#include "support/intro_fixture.h"
#include "support/typed_keys.h"

namespace bbsad {
namespace {

using test_support::RecordingPlayer;

// Runs the intro on a virtual clock with a recording player in place of the real one, so that
// minutes of script pass at once and every time can be checked to the millisecond. Checks and key
// presses are scheduled on the clock first; then SetupIntro, PlayScript or the whole program runs,
// and the callbacks fire while it waits. What the player recorded, the text page and the clock's
// list of sleeps are compared afterwards. The start of the fade-out serves throughout as the
// moment at which ESC was acted on.
constexpr std::uint16_t kEsc = 27;
constexpr pc::Ms kCycleMs = 58'850;
// The fade-out wait, nineteen waits of 100 ms for each of the two banner rows, and the banner's
// pause: 4000 + 2 * 1900 + 2000.
constexpr pc::Ms kExitMs = 9'800;
// Far beyond any test's end: an intro that never ends fails instead of hanging.
constexpr pc::Ms kRunawayMs = 10 * 60 * 1000;

// RunIntro catches only ProgramEnd, so this passes through it and reaches the test framework,
// which reports the test as failed.
struct Runaway {};

class IntroTest : public test_support::IntroFixture {
 protected:
  void SetUp() override {
    IntroFixture::SetUp();
    // The clock is replaced before anything is scheduled on it: the assignment would drop the
    // runaway event if that came first.
    clock = pc::VirtualClock{};
    player = RecordingPlayer{};
    pc::UseClock(&clock);
    UsePlayer(&player);
    clock.At(kRunawayMs, [] { throw Runaway{}; });
  }
  // Runs the whole program and returns its exit code.
  int RunIntro() {
    // The program's end arrives as an exception from deep inside IntroMain; its code is the exit
    // code the tests compare.
    try {
      IntroMain();
    } catch (const pc::ProgramEnd& end) {
      return end.code;
    }
  }
  void PressAt(pc::Ms at, std::uint16_t key) {
    // The key goes straight into the keyboard buffer, past the terminal's decoder, so an ESC
    // pressed this way has no lone-ESC delay. The typed-ahead cases send bytes instead and do have
    // it.
    clock.At(at, [key] { pc::PushKey(key); });
  }
  // Text and attribute of the cells from column on.
  static std::string TextAt(int column, int row, std::size_t length) {
    // Columns count from 1 and string positions from 0: column 24 is position 23.
    return pc::RowText(row).substr(column - 1, length);
  }
  static bool AllAttrs(int column, int row, std::size_t length, std::uint8_t attr) {
    for (std::size_t i = 0; i < length; ++i)
      if (pc::AttrAt(column + static_cast<int>(i), row) != attr) return false;
    return true;
  }

  pc::VirtualClock clock;
  RecordingPlayer player;
};

// A clock on which writing to the screen takes time: whenever the program
// looks at the clock with the screen changed since it last looked, write_ms
// have passed.
class SlowWritesClock final : public pc::Clock {
 public:
  // The page as it stands now counts as seen, so whatever was drawn before this clock was made
  // costs no time.
  SlowWritesClock(pc::VirtualClock& clock, pc::Ms write_ms)
      : clock_(clock), write_ms_(write_ms), seen_(pc::Screen().page) {}
  pc::Ms Now() override {
    // Charged before the time is read, so that the caller already sees the time its own writes
    // took.
    Charge();
    return clock_.Now();
  }
  bool WaitUntil(pc::FunctionRef<bool()> ready, pc::Ms deadline) override {
    Charge();
    return clock_.WaitUntil(ready, deadline);
  }
  // Passed on without a charge: a change made just before a sleep is charged at the next Now or
  // WaitUntil.
  void Sleep(pc::Ms duration, pc::Ms deadline) override { clock_.Sleep(duration, deadline); }
  int writes() const { return writes_; }

 private:
  void Charge() {
    // The unit is a changed page, not a cell: many cells written between two looks cost write_ms_
    // once, and a write that leaves the page as it was costs nothing.
    if (pc::Screen().page == seen_) return;
    seen_ = pc::Screen().page;
    clock_.Advance(write_ms_);
    ++writes_;
  }
  pc::VirtualClock& clock_;
  pc::Ms write_ms_;
  std::array<std::uint8_t, pc::kPageBytes> seen_;
  int writes_ = 0;
};

TEST_F(IntroTest, StartUpStartsTheSongBeforeTheScreenChanges) {
  // A screen unlike the picture, with one odd cell, so that the page recorded at Start can only
  // match if nothing has been drawn by then.
  pc::Screen().Fill(0, 0, 79, 24, 0x1E);
  pc::Screen().Char(5, 5) = 'x';
  const auto before = pc::Screen().page;
  // Both shapes differ from the default, so the check of the saved shape below passes only if the
  // start-up sets mode 3 first and saves the shape after that, before it hides the cursor.
  pc::SetCursorShape(0x0D0E);       // the shape before the program does not count
  Intro.SavedCursorShape = 0x0D0E;  // nor what an earlier run left saved

  SetupIntro();

  EXPECT_EQ(player.Names(), "Init SetSong Start");
  // Addresses are compared, not contents: a copy of the song would fail here.
  EXPECT_EQ(player.song().data(), IntroSong.data()) << "the player keeps the address only";
  EXPECT_EQ(player.song().size(), IntroSong.size());
  EXPECT_EQ(player.Find("Start")->page, before) << "the song runs before the screen changes";
  EXPECT_EQ(pc::Screen().page, IntroPicture) << "the picture in one block, byte for byte";
  EXPECT_EQ(pc::GetCursorShape(), pc::kHiddenCursorShape);
  EXPECT_EQ(Intro.SavedCursorShape, pc::kDefaultCursorShape) << "mode 3's shape is the one saved";
  EXPECT_FALSE(pc::BreakChecking());
  EXPECT_TRUE(pc::PushKey(pc::CharKey(3)));
  EXPECT_EQ(pc::KeysWaiting(), 1) << "Ctrl+C is an ordinary key now";
  EXPECT_EQ(clock.Now(), 0u);
}

TEST_F(IntroTest, ResetIntroPutsBackTheSavedShapeAndTheRealPlayer) {
  pc::SetCursorShape(0x0D0E);
  // Hiding the cursor is what saves the current shape, which gives ResetIntro something other than
  // the default to put back.
  HideCursor();
  ASSERT_EQ(Intro.SavedCursorShape, 0x0D0E);

  ResetIntro();

  EXPECT_EQ(Intro.SavedCursorShape, pc::kDefaultCursorShape);
  // With no sound system the real player starts silently; only its Init waits.
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
  // The driver name must be in the environment before this call, where the real player starts, and
  // is removed right after it so that later tests in the process do not inherit it.
  SetupIntro();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(player.calls.empty()) << "the recorder is no longer the player";
  EXPECT_EQ(clock.sleeps(), std::vector<pc::Ms>{30}) << "the real player's Init";
}

TEST_F(IntroTest, OneCycleOfTheScriptTakesItsTimeAndLeavesTheRowsAsWritten) {
  SetupIntro();
  // Column and row count from 1, and every cell of text must have attr. For example, the number
  // line's 32 characters start at column 24 and end at column 55, so at 5301 column 55 alone is
  // black while the 31 cells before it are still white.
  struct Check {
    pc::Ms at;
    int column;
    int row;
    std::string text;
    std::uint8_t attr;
  };
  // Each a moment after a step's last write, while the next step runs.
  const std::vector<Check> checks = {
      {2'501, 24, 23, " call TR-Wulm // +99-1234-56789 ", 0x0F},
      {5'001, 21, 24, "  2.4-28.8k  // 22h till 14h online ", 0x0F},
      // The number line goes from its right end, the speeds line from its left.
      {5'301, 55, 23, " ", 0x00},
      {5'301, 24, 23, " call TR-Wulm // +99-1234-56789", 0x0F},
      {10'001, 24, 23, " call TR-Wulm // +99-1234-56789 ", 0x00},
      {10'101, 21, 24, " ", 0x00},
      {10'101, 22, 24, " 2.4-28.8k  // 22h till 14h online ", 0x0F},
      {15'401, 21, 24, "  2.4-28.8k  // 22h till 14h online ", 0x00},
      {27'901, 11, 23, "call for:", 0x0F},
      {27'901, 22, 24, "Demos", 0x0F},
      {27'901, 31, 23, "DoomStuff", 0x0F},
      {27'901, 43, 24, "BBS-Tools", 0x0F},
      {27'901, 55, 23, "Shareware Games", 0x0F},
      {33'701, 11, 23, "call for;", 0x00},
      {33'701, 22, 24, "Demos", 0x00},
      {33'701, 31, 23, "DoomStuff", 0x00},
      {33'701, 43, 24, "BBS-Tools", 0x00},
      {36'001, 55, 23, "Shareware Games", 0x00},
      {38'901, 27, 23, "Zequendar WHQ", 0x0F},
      // Each fading text while it is white, and once it has gone.
      {39'401, 27, 24, "Sysop: Tomble of Zeq", 0x0F},
      {40'651, 27, 24, "Sysop: Tomble of Zeq", 0x00},
      {42'601, 27, 23, "Zequendar WHQ", 0x00},
      {45'851, 5, 23, "Credits:", 0x0F},
      {45'851, 5, 24, "Greets:", 0x0F},
      {46'351, 18, 23, "Vosk/Zeq    -- Code", 0x0F},
      {47'601, 18, 23, "Vosk/Zeq    -- Code", 0x00},
      {48'101, 18, 24, "Gorb    Plimb    Jorin K", 0x0F},
      {49'351, 18, 24, "Gorb    Plimb    Jorin K", 0x00},
      {49'851, 18, 23, "Tomble/Zeq  -- ANSi", 0x0F},
      {51'101, 18, 23, "Tomble/Zeq  -- ANSi", 0x00},
      {51'601, 18, 24, "Ulrik Quandrel  &  All the others we know", 0x0F},
      {53'351, 18, 23, "Player by Nib Tarrow & Gullam   Song by Orvel Software", 0x0F},
  };
  // Counts the checks that really ran: one scheduled after the script's end would never fire, and
  // without the count the test would pass without it.
  int checked = 0;
  for (const Check& c : checks)
    clock.At(c.at, [&c, &checked] {
      // c refers into checks, which must therefore stay unchanged until PlayScript has returned.
      SCOPED_TRACE(c.text + " at " + std::to_string(c.at));
      EXPECT_EQ(TextAt(c.column, c.row, c.text.size()), c.text);
      EXPECT_TRUE(AllAttrs(c.column, c.row, c.text.size(), c.attr));
      ++checked;
    });

  PlayScript();

  EXPECT_EQ(clock.Now(), kCycleMs);
  EXPECT_EQ(checked, static_cast<int>(checks.size()));
  // Everything that has left the screen is still there, drawn in black.
  EXPECT_EQ(pc::RowText(23), std::string(4, ' ') + "Credits:ll fo" +
                                 "Player by Nib Tarrow & Gullam   Song by Orvel Software" +
                                 std::string(9, ' '));
  EXPECT_EQ(pc::RowText(24), std::string(4, ' ') + "Greets:" + std::string(6, ' ') +
                                 "Ulrik Quandrel  &  All the others we know" +
                                 std::string(22, ' '));
  EXPECT_TRUE(AllAttrs(1, 23, 4, 0x0E));
  // Columns 5 to 71 are what the script wrote. "Credits:" fills 5 to 12, "ll fo" in 13 to 17 is
  // left over from "call for;" written from column 11, and the player line covers 18 to 71, over
  // the rest of it.
  EXPECT_TRUE(AllAttrs(5, 23, 67, 0x00));
  EXPECT_TRUE(AllAttrs(72, 23, 9, 0x0E));
  EXPECT_TRUE(AllAttrs(5, 24, 7, 0x00));
  // The gap between "Greets:", which ends at column 11, and the names from column 18 still has the
  // yellow attribute, unlike the blackened text on both sides.
  EXPECT_TRUE(AllAttrs(12, 24, 6, 0x0E));
  EXPECT_TRUE(AllAttrs(18, 24, 41, 0x00));
  EXPECT_TRUE(AllAttrs(59, 24, 22, 0x0E));
  // The picture's other rows are never touched.
  for (int row : {1, 2, 12, 21, 22, 25}) {
    SCOPED_TRACE(row);
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(pc::CharAt(column, row), test_support::PictureChar(column, row));
      EXPECT_EQ(pc::AttrAt(column, row), test_support::PictureAttr(row));
    }
  }
  // A cycle without ESC never reaches the fade-out, and the song is not started a second time.
  EXPECT_EQ(player.Names(), "Init SetSong Start");
}

TEST_F(IntroTest, EachCycleEndsOnItsDeadlineThoughEveryWriteTakesTime) {
  constexpr pc::Ms kWriteMs = 3;
  SetupIntro();
  // Made after SetupIntro, so the picture itself is not charged as a write.
  SlowWritesClock slow(clock, kWriteMs);
  pc::UseClock(&slow);

  PlayScript();
  const pc::Ms first_end = clock.Now();
  PlayScript();
  const pc::Ms second_end = clock.Now();

  // The chain of waits begins after the first write, at the first wait.
  EXPECT_EQ(first_end, kWriteMs + kCycleMs);
  // The second cycle goes on from the first one's last deadline, so its first write costs nothing
  // extra. Over 1200 writes of 3 ms would add more than 3600 ms if each wait were counted from the
  // moment it began.
  EXPECT_EQ(second_end, first_end + kCycleMs);
  EXPECT_GT(slow.writes(), 2 * 600) << "the writes of two cycles all took their time";
  pc::Ms asked = 0;
  // The recorded sleeps are the durations asked for, not the time that passed: the writes shorten
  // the real waits, yet the sum stays at two full cycles.
  for (pc::Ms ms : clock.sleeps()) asked += ms;
  EXPECT_EQ(asked, 2 * kCycleMs) << "the waits asked for the script's own times";
  // slow is a local of this test, so the program must let go of it before it is destroyed.
  pc::UseClock(&clock);
}

struct TypedAheadCase {
  const char* name;
  pc::Ms typed_at;  // kForever: before the program starts
  std::string bytes;
  pc::Ms exit_at;
  pc::Ms last_frame_at;  // the last screen drawn before the exit
  bool message_rows_blank;
};
// In the first case the poll at 0 waits for the decision before it writes, hence the blank message
// rows. In the second the cursor key uses up the poll at 0, the step draws, and ESC is taken at
// 250. In the third the last drawing is the step at 5250, since the poll at 5300 ends in the exit.
const TypedAheadCase kTypedAheadCases[] = {
    // The lone-ESC delay runs from the byte's arrival; the first poll waits for its end.
    {"ESC typed before the start", pc::kForever, "\x1b", pc::kLoneEscapeDelayMs, 0, true},
    {"a cursor key and ESC typed before the start: the key goes at the first poll", pc::kForever,
     "\x1b[A\x1b", 250, 0, false},
    // 20 ms before the poll at 5300, which waits for the decision and writes nothing.
    {"ESC typed late in a letter step's wait", 5'280, "\x1b", 5'280 + pc::kLoneEscapeDelayMs, 5'250,
     false},
};

using IntroTypedAheadTest = testing_support::CaseTest<IntroTest, TypedAheadCase>;

TEST_P(IntroTypedAheadTest, AnEscTypedAheadCountsAtThePollAfterIt) {
  const TypedAheadCase& c = TheCase();
  testing_support::TypedKeys keys;
  if (c.typed_at == pc::kForever)
    keys.Type(c.bytes);
  else
    clock.At(c.typed_at, [&keys, &c] { keys.Type(c.bytes); });

  EXPECT_EQ(RunIntro(), 0);

  const RecordingPlayer::Call* fade = player.Find("FadeOut");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->at_ms, c.exit_at);
  // Starts at a value no case expects, so a run that recorded no frame before the exit fails.
  pc::Ms last_frame_at = pc::kForever;
  for (const testing_support::TypedKeys::Frame& frame : keys.frames) {
    if (frame.at_ms >= c.exit_at) break;
    last_frame_at = frame.at_ms;
    if (!c.message_rows_blank) continue;
    SCOPED_TRACE("frame at " + std::to_string(frame.at_ms));
    // Cells count from 0 here: 22 * 80 up to 24 * 80 are rows 23 and 24, and the even bytes of the
    // page are the characters.
    for (int cell = 22 * 80; cell < 24 * 80; ++cell) EXPECT_EQ(frame.page[cell * 2], ' ');
  }
  EXPECT_EQ(last_frame_at, c.last_frame_at);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntroTypedAheadTest, testing_support::ValuesOf(kTypedAheadCases),
                         testing_support::CaseName());

TEST_F(IntroTest, StepTwelveFlickersASemicolonInTheNinthCell) {
  struct Seen {
    pc::Ms at;
    std::uint8_t ch;
    std::uint8_t attr;
  };
  // "call for:" starts at column 11, so its ninth cell is column 19. Each sample after the first
  // is taken 1 ms after a 50 ms step changes the cell: dark grey, light grey, then black.
  const std::vector<Seen> expected = {
      {28'000, ':', 0x0F},  // step 6's colon, still white
      {30'101, ';', 0x08},
      {30'151, ';', 0x07},
      {30'201, ';', 0x00},
  };
  std::vector<Seen> seen;
  for (const Seen& e : expected)
    clock.At(e.at, [&seen, at = e.at] {
      seen.push_back({at, pc::CharAt(19, 23), pc::AttrAt(19, 23)});
    });
  // Pressed after the last sample at 30201, only to end the run early.
  PressAt(30'300, kEsc);
  EXPECT_EQ(RunIntro(), 0);
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].at);
    EXPECT_EQ(seen[i].ch, expected[i].ch);
    EXPECT_EQ(seen[i].attr, expected[i].attr);
  }
}

struct EscPressedCase {
  const char* name;
  pc::Ms pressed_at;
  pc::Ms exit_at;
};
// The exit falls on the next poll, never on the key press. The fade steps poll every 250 ms, so a
// key at 600 is acted on at 750; a plain wait is not cut short, so 5100 becomes 5200. In the last
// case the key arrives at the very moment of a poll and still counts for it.
const EscPressedCase kEscPressedCases[] = {
    {"during a fade step", 600, 750},
    {"during a blink step", 1'050, 1'100},
    {"during a letter step", 5'260, 5'300},
    {"during the plain wait of step 3", 5'100, 5'200},
    {"during the plain wait of step 11", 28'000, 28'900},
    {"during the last wait: the first step of the next cycle", 57'000, kCycleMs},
    {"as a step's wait ends", 750, 750},
};

using IntroEscTest = testing_support::CaseTest<IntroTest, EscPressedCase>;

TEST_P(IntroEscTest, EscIsActedOnAtTheNextPollingStep) {
  const EscPressedCase& c = TheCase();
  PressAt(c.pressed_at, kEsc);
  EXPECT_EQ(RunIntro(), 0);
  EXPECT_EQ(player.Names(), "Init SetSong Start FadeOut Done");
  ASSERT_NE(player.Find("FadeOut"), nullptr);
  EXPECT_EQ(player.Find("FadeOut")->at_ms, c.exit_at);
  EXPECT_EQ(player.Find("Done")->at_ms, c.exit_at + 4'000);
  EXPECT_EQ(clock.Now(), c.exit_at + kExitMs);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntroEscTest, testing_support::ValuesOf(kEscPressedCases),
                         testing_support::CaseName());

struct WaitingKeysCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  pc::Ms exit_at;
};
// One key is taken at each of the polls at 0, 250, 500 and 750, so the number of keys ahead of ESC
// sets the exit time: three keys put it at 750. An extended key carries 27 as its scan code, not
// as its character, and must not end the intro.
const WaitingKeysCase kWaitingKeysCases[] = {
    {"ESC already waiting", {kEsc}, 0},
    {"an extended key with scan code 27 is not ESC", {pc::ExtendedKey(27), kEsc}, 250},
    {"Ctrl+C, a letter and a cursor key first",
     {pc::CharKey(3), pc::CharKey('a'), pc::ExtendedKey(pc::kScanUp), kEsc},
     750},
};

using IntroWaitingKeysTest = testing_support::CaseTest<IntroTest, WaitingKeysCase>;

TEST_P(IntroWaitingKeysTest, KeysWaitingAtStartAreTakenOnePerPollingStep) {
  const WaitingKeysCase& c = TheCase();
  pc::SetBreakChecking(false);  // what was typed before the intro is in the buffer as keys
  for (std::uint16_t key : c.keys) pc::PushKey(key);
  EXPECT_EQ(RunIntro(), 0);
  EXPECT_EQ(player.Names(), "Init SetSong Start FadeOut Done");
  const RecordingPlayer::Call* fade = player.Find("FadeOut");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->at_ms, c.exit_at);
  // The start-up ran in full before the exit: picture shown, cursor hidden.
  EXPECT_EQ(fade->cursor_shape, pc::kHiddenCursorShape);
  for (int row : {1, 11, 22, 25})
    for (int column : {1, 40, 80}) {
      // The byte offset of a cell in the recorded page, with the attribute one byte after the
      // character: column 40 of row 11 is (10 * 80 + 39) * 2 = 1678.
      const int cell = ((row - 1) * 80 + column - 1) * 2;
      EXPECT_EQ(fade->page[cell], test_support::PictureChar(column, row));
      EXPECT_EQ(fade->page[cell + 1], test_support::PictureAttr(row));
    }
  EXPECT_EQ(pc::KeysWaiting(), 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, IntroWaitingKeysTest, testing_support::ValuesOf(kWaitingKeysCases),
                         testing_support::CaseName());

TEST_F(IntroTest, ExitSequenceFadesBlinksTheBannerAndLeavesAClearedScreen) {
  constexpr pc::Ms kEscAt = 57'000;  // acted on at the end of the cycle
  constexpr pc::Ms kExitAt = kCycleMs;
  PressAt(kEscAt, kEsc);
  std::vector<std::string> banner;
  std::vector<bool> banner_white;
  clock.At(kExitAt + 1, [] {
    EXPECT_EQ(pc::RowText(23), std::string(80, ' ')) << "rows 23 and 24 blank at once";
    EXPECT_EQ(pc::RowText(24), std::string(80, ' '));
  });
  // Both banner rows are complete 7800 ms after the exit begins and the screen is cleared at 9800,
  // so 9000 lies within the pause that shows them.
  clock.At(kExitAt + 9'000, [&] {
    banner = {pc::RowText(23), pc::RowText(24)};
    banner_white = {AllAttrs(21, 23, 39, 0x0F), AllAttrs(21, 24, 39, 0x0F)};
  });
  // The banner's colour halfway through each of its 100 ms steps, the top
  // row's twenty steps after the fade-out wait and then the bottom row's.
  struct Shown {
    std::uint8_t attr;
    bool whole_row;  // all 39 cells of the banner alike
  };
  // The rows are sampled 1900 ms apart, not 2000, because the twentieth colour has no wait of its
  // own. Row 23's last sample and row 24's first therefore both fall at 5950 after the exit began,
  // and shown has the right order only if events of the same moment run in the order they were
  // scheduled.
  std::vector<Shown> shown;
  for (int row : {23, 24})
    for (int step = 0; step < 20; ++step)
      clock.At(kExitAt + 4'000 + (row - 23) * 1'900 + 100 * step + 50, [&shown, row] {
        const std::uint8_t attr = pc::AttrAt(21, row);
        shown.push_back({attr, AllAttrs(21, row, 39, attr)});
      });

  EXPECT_EQ(RunIntro(), 0);

  EXPECT_EQ(player.Names(), "Init SetSong Start FadeOut Done");
  EXPECT_EQ(player.Find("FadeOut")->at_ms, kExitAt);
  EXPECT_EQ(player.Find("Done")->at_ms, kExitAt + 4'000);
  EXPECT_EQ(clock.Now(), kExitAt + kExitMs);

  // Fade-out wait, the two banner rows (four 100 ms steps, fifteen blinks,
  // white with no wait), the banner shown.
  std::vector<pc::Ms> banner_row(4 + 15, 100);
  // The final white is a sleep of 0 that the clock records too, so each row has twenty entries, as
  // many as it has colours.
  banner_row.push_back(0);
  std::vector<pc::Ms> expected = {4'000};
  expected.insert(expected.end(), banner_row.begin(), banner_row.end());
  expected.insert(expected.end(), banner_row.begin(), banner_row.end());
  expected.push_back(2'000);
  const std::vector<pc::Ms>& sleeps = clock.sleeps();
  // Only the end of the list is compared, since the script's own waits come before it; the size is
  // checked first because the iterator arithmetic below needs that many entries.
  ASSERT_GE(sleeps.size(), expected.size());
  EXPECT_EQ(std::vector<pc::Ms>(sleeps.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                sleeps.end()),
            expected);

  // Each row: the fade-in, fifteen blinks from dark grey, and white to stay.
  std::vector<std::uint8_t> row_colours = {0x08, 0x07, 0x0F, 0x0F};
  // Even blinks are dark grey and odd ones light grey, so the fifteenth (blink 14) is dark grey,
  // just before the final white.
  for (int blink = 0; blink < 15; ++blink) row_colours.push_back(blink % 2 == 0 ? 0x08 : 0x07);
  row_colours.push_back(0x0F);
  ASSERT_EQ(shown.size(), 2 * row_colours.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("banner step " + std::to_string(i));
    // Both rows go through the same twenty colours: sample 23 is the bottom row's fourth step, so
    // it is compared with entry 3.
    EXPECT_EQ(shown[i].attr, row_colours[i % row_colours.size()]);
    EXPECT_TRUE(shown[i].whole_row);
  }

  ASSERT_EQ(banner.size(), 2u);
  EXPECT_EQ(banner[0], std::string(20, ' ') + "!!!! .-. .-. .  .    . .  _  .  .  !!!!" +
                           std::string(21, ' '));
  EXPECT_EQ(banner[1], std::string(20, ' ') + "!!!! |_. |-| |_ |_   |\\| |_| |/\\|  !!!!" +
                           std::string(21, ' '));
  EXPECT_EQ(banner[1][20 + 22], '\\');
  EXPECT_EQ(banner[1][20 + 31], '\\');
  EXPECT_TRUE(banner_white[0]);
  EXPECT_TRUE(banner_white[1]);

  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(pc::RowText(row), std::string(80, ' '));
    EXPECT_TRUE(AllAttrs(1, row, 80, 0x0F));
  }
  EXPECT_EQ(pc::Screen().cursor_column, 0);
  EXPECT_EQ(pc::Screen().cursor_row, 0);
  EXPECT_EQ(pc::GetCursorShape(), 0x0607);
  EXPECT_EQ(pc::Screen().video_mode, 3);
}

struct EndScreenCase {
  const char* name;
  std::uint8_t attr_under_cursor;
  std::uint8_t end_attr;
};
// The background bits 0x70 are kept and the foreground becomes white: 0xB4 & 0x70 is 0x30, and
// with 0x0F that makes 0x3F. The blink bit 0x80 falls outside the mask.
const EndScreenCase kEndScreenCases[] = {
    {"black background", 0x07, 0x0F},
    {"blue background", 0x1E, 0x1F},
    {"blinking red on cyan: blink dropped", 0xB4, 0x3F},
};

using IntroEndScreenTest = testing_support::CaseTest<IntroTest, EndScreenCase>;

TEST_P(IntroEndScreenTest, TheEndScreenIsWhiteOnTheBackgroundFoundAtStart) {
  const EndScreenCase& c = TheCase();
  // The attribute goes in the very cell the cursor is on, away from the home position, so a
  // program that looked at the first cell instead would fail the cases with a coloured background.
  pc::Screen().cursor_column = 7;
  pc::Screen().cursor_row = 3;
  pc::Screen().Attr(7, 3) = c.attr_under_cursor;
  PressAt(300, kEsc);
  EXPECT_EQ(RunIntro(), 0);
  EXPECT_TRUE(AllAttrs(1, 1, 80, c.end_attr));
  EXPECT_TRUE(AllAttrs(1, 25, 80, c.end_attr));
}
INSTANTIATE_TEST_SUITE_P(Cases, IntroEndScreenTest, testing_support::ValuesOf(kEndScreenCases),
                         testing_support::CaseName());

TEST_F(IntroTest, KeysDuringTheExitAreLeftAloneAndThenFlushed) {
  constexpr pc::Ms kExitAt = 5'200;
  // Pressed in step 3's plain wait, so the exit begins at that wait's end, 5200.
  PressAt(5'100, kEsc);
  PressAt(kExitAt + 100, kEsc);  // a second ESC cannot start the exit again
  PressAt(kExitAt + 5'000, pc::CharKey('x'));
  PressAt(kExitAt + 5'000, pc::ExtendedKey(pc::kScanF1));
  int waiting_late = -1;
  clock.At(kExitAt + 9'000, [&] { waiting_late = pc::KeysWaiting(); });

  EXPECT_EQ(RunIntro(), 0);

  EXPECT_EQ(player.Names(), "Init SetSong Start FadeOut Done");
  // Done comes at 9200, when only the second ESC, pressed at 5300, is waiting; the letter and F1
  // follow at 10200.
  EXPECT_EQ(player.Find("Done")->keys_waiting, 1);
  // At 14200 all three keys are still in the buffer: the exit sequence polls for none of them, and
  // they are gone only when the program has ended at 15000.
  EXPECT_EQ(waiting_late, 3);
  EXPECT_EQ(pc::KeysWaiting(), 0);
  EXPECT_EQ(clock.Now(), kExitAt + kExitMs);
}

}  // namespace
}  // namespace bbsad
