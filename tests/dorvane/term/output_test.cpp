// Output routing and the door's ANSI sequences: the bytes of each sequence,
// which channel gets what, and in which order.
#include "dorvane/term/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "pc/ansi_console.h"
#include "pc/machine.h"
#include "pc/text_screen.h"
#include "support/fake_line.h"

namespace dorvane {
namespace {

using testing_support::FakeLine;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    ResetDoor();
    pc::ConOut().SetObserver([this](std::string_view bytes) { local.emplace_back(bytes); });
    SetInt14Handler(&line);
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
  }
  std::string Local() const {
    std::string all;
    for (const auto& write : local) all += write;
    return all;
  }
  FakeLine line;
  std::vector<std::string> local;  // one entry per write to the console device
};

TEST_F(OutputTest, ColorSequences) {
  struct Case {
    int foreground, background;
    const char* sequence;
  };
  const Case cases[] = {
      {15, 0, "\x1b[0;1;37;40m"},  {7, 0, "\x1b[0;2;37;40m"},   {8, 0, "\x1b[0;1;30;40m"},
      {11, 1, "\x1b[0;1;36;44m"},  {15, 4, "\x1b[0;1;37;41m"},  {15, 6, "\x1b[0;1;37;43m"},
      {14, 0, "\x1b[0;1;33;40m"},  {0, 0, "\x1b[0;2;30;40m"},   {12, 0, "\x1b[0;1;31;40m"},
      {140, 0, "\x1b[0;1;31;40m"}, {137, 0, "\x1b[0;1;34;40m"}, {7, 9, "\x1b[5;2;37;44m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    line.sent.clear();
    local.clear();
    AnsiColor(static_cast<std::uint8_t>(c.foreground), static_cast<std::uint8_t>(c.background));
    EXPECT_EQ(Local(), c.sequence);
    EXPECT_EQ(line.sent, c.sequence);
  }
}

TEST_F(OutputTest, GotoEraseAndNumbers) {
  struct Place {
    std::uint8_t column, row;
    const char* sequence;
  };
  for (const Place& p :
       {Place{1, 3, "\x1b[3;1H"}, Place{25, 6, "\x1b[6;25H"}, Place{80, 25, "\x1b[25;80H"}}) {
    line.sent.clear();
    AnsiGotoXY(p.column, p.row);
    EXPECT_EQ(line.sent, p.sequence);
  }
  line.sent.clear();
  AnsiClrEol();
  EXPECT_EQ(line.sent, "\x1b[K");

  struct Case {
    std::int32_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{-5, "-5"}, Case{38400, "38400"}, Case{65536, "65536"},
                        Case{2147483647, "2147483647"}, Case{-2147483647 - 1, "-2147483648"}}) {
    EXPECT_EQ(IntToStr(c.value).view(), c.text);
  }
}

TEST_F(OutputTest, ClearRowsGoesTopDownAndNotBackwards) {
  ClearRows(5, 4);
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(local.empty());

  ClearRows(1, 23);
  std::string expected;
  for (int row = 1; row <= 23; ++row) expected += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(line.CountCalls(kFossilWriteBlock), 46);  // one block per sequence
}

TEST_F(OutputTest, TextGoesLocalFirstThenByteByByte) {
  // Each driver call notes how much the console device had received by then.
  std::vector<std::size_t> local_at_call;
  struct Watch final : Int14Handler {
    FakeLine* line;
    std::function<void()> note;
    void Int14(Registers& regs) override {
      note();
      line->Int14(regs);
    }
  } watch;
  watch.line = &line;
  watch.note = [&] { local_at_call.push_back(Local().size()); };
  SetInt14Handler(&watch);

  SendStr("Hallo");
  ASSERT_EQ(local.size(), 1u);  // one write to the console
  EXPECT_EQ(local[0], "Hallo");
  EXPECT_EQ(line.sent, "Hallo");
  EXPECT_EQ(line.CountCalls(kFossilTransmitWait), 5);
  for (std::size_t seen : local_at_call) EXPECT_EQ(seen, 5u);

  line.calls.clear();
  SendStr("");
  EXPECT_TRUE(line.calls.empty());
}

TEST_F(OutputTest, LocalOnlyModeNeverTouchesTheDriver) {
  OutputMode = OutputChannels::kLocalOnly;
  SendStr("x");
  AnsiColor(15, 1);
  AnsiGotoXY(3, 4);
  AnsiClrEol();
  ClearRows(1, 2);
  EXPECT_TRUE(line.calls.empty());
  EXPECT_EQ(Local(), std::string("x") + "\x1b[0;1;37;44m" + "\x1b[4;3H" + "\x1b[K" + "\x1b[1;1H" +
                         "\x1b[K" + "\x1b[2;1H" + "\x1b[K");
  // The console interpreted them: the cursor sits at row 2.
  EXPECT_EQ(pc::Screen().cursor_row, 1);
}

TEST_F(OutputTest, ASequenceReachesTheCallerWholeWhenTheDriverIsFull) {
  // A driver buffer with room for three bytes a call: the rest is offered again.
  line.block_room = 3;
  AnsiColor(11, 1);
  EXPECT_EQ(line.sent, "\x1b[0;1;36;44m");

  // Nothing fits while the caller is there: the bytes wait for room one by one.
  line.sent.clear();
  line.calls.clear();
  line.block_room = 0;
  AnsiGotoXY(25, 6);
  EXPECT_EQ(line.sent, "\x1b[6;25H");
  EXPECT_EQ(line.CountCalls(kFossilTransmitWait), 7);

  // Nothing fits and the caller has gone: give up instead of waiting forever.
  line.sent.clear();
  line.block_room = 0;
  line.carrier = false;
  AnsiGotoXY(1, 1);
  EXPECT_EQ(line.sent, "");
}

}  // namespace
}  // namespace dorvane
