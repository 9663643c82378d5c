// The BIOS keyboard buffer, extended keys, Ctrl-Break, and the virtual clock
// that drives every waiting test.
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/local_text.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace pc {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPc();
    UseClock(&clock);
  }
  // This runs before the clock member is destroyed, so the pointer given to UseClock is still
  // valid during ResetPc.
  void TearDown() override { ResetPc(); }
  VirtualClock clock;
};

TEST_F(KeyboardTest, ExtendedKeyReadsAsZeroThenScanCode) {
  // One buffered entry takes two reads, and the key behind it must not slip between them.
  PushKey(ExtendedKey(kScanUp));
  PushKey(CharKey('a'));
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code is still to come
  EXPECT_EQ(ReadKey(), kScanUp);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeys) {
  for (int i = 0; i < kKeyBufferKeys; ++i)
    EXPECT_TRUE(PushKey(CharKey(static_cast<std::uint8_t>('0' + i))));
  EXPECT_FALSE(PushKey(CharKey('x'))) << "a full buffer loses the key";
  EXPECT_EQ(KeysWaiting(), kKeyBufferKeys);
  // The refused x must not have overwritten an earlier key.
  for (int i = 0; i < kKeyBufferKeys; ++i) EXPECT_EQ(ReadKey(), '0' + i);
  EXPECT_EQ(KeysWaiting(), 0);
}

TEST_F(KeyboardTest, ReadKeyWaitsForAKeyTypedLater) {
  clock.At(1500, [] { PushKey(CharKey('q')); });
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(clock.Now(), 1500u);
  // Nothing more will come: the virtual clock refuses to hang.
  EXPECT_THROW(ReadKey(), VirtualClock::Stalled);
}

TEST_F(KeyboardTest, CtrlCIsABreakOnlyWhenCheckingIsOn) {
  SetBreakChecking(false);
  PushKey(CharKey(3));
  EXPECT_EQ(ReadKey(), 3);

  SetBreakChecking(true);
  // The key arrives during the wait, and ReadKey leaves by throwing ProgramEnd instead of
  // returning 3.
  clock.At(10, [] { PushKey(CharKey(3)); });
  try {
    ReadKey();
    FAIL() << "a break ends the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 255);
  }
  EXPECT_EQ(RowText(1).substr(0, 2), "^C");
  // cursor_row counts from 0 but RowText from 1, so this is the row below ^C.
  EXPECT_EQ(Screen().cursor_row, 1);
}

TEST_F(KeyboardTest, TimedWaitsRunScriptedEventsInOrder) {
  std::string order;
  clock.At(300, [&] { order += 'b'; });
  clock.At(100, [&] { order += 'a'; });
  // Events set for the same time run in the order they were added, so b comes before c.
  clock.At(300, [&] { order += 'c'; });
  WaitMs(250);
  EXPECT_EQ(order, "a");
  EXPECT_EQ(clock.Now(), 250u);
  WaitMs(100);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(clock.Now(), 350u);
  // A zero wait leaves the time alone but still counts in waits().
  WaitMs(0);
  EXPECT_EQ(clock.Now(), 350u);
  EXPECT_EQ(clock.waits(), 3u);
}

TEST(LocalText, WritesWithItsOwnColoursAndScrolls) {
  SetVideoMode3();
  Screen().Attr(0, 0) = 0x9E;  // blinking yellow on blue under the cursor
  InitLocalText();
  // 9E is blink (80), background 1 and foreground E; without the top bit it is 1E.
  EXPECT_EQ(TextAttr(), 0x1E) << "blink cleared";
  TextColor(12);
  EXPECT_EQ(TextAttr(), 0x1C);
  TextBackground(6);
  EXPECT_EQ(TextAttr(), 0x6C);
  ClrScr();
  EXPECT_EQ(AttrAt(80, 25), 0x6C);
  GotoXY(79, 3);
  Write("ab\x1b[1m");  // no escape sequences here: the ESC is a glyph
  EXPECT_EQ(CharAt(79, 3), 'a');
  EXPECT_EQ(CharAt(80, 3), 'b');
  // The b fills column 80, so the ESC wraps to column 1 of row 4.
  EXPECT_EQ(CharAt(1, 4), 0x1B);
  GotoXY(5, 25);
  WriteLn("last");
  EXPECT_EQ(RowText(24).substr(4, 4), "last") << "a line end on row 25 scrolls";
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
  GotoXY(3, 24);
  // The text stands in columns 5 to 8, so clearing from column 3 leaves the whole row blank.
  ClrEol();
  EXPECT_EQ(RowText(24), std::string(80, ' '));
}

}  // namespace
}  // namespace pc
