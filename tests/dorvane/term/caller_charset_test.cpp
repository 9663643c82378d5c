// The caller's charset through the real driver on a socket pair, on the
// virtual clock: the auto question against libvterm answering as a UTF-8
// terminal and as one of single-byte characters, against a terminal that
// never answers and a caller who hangs up meanwhile; UTF-8 out and in, with
// the driver's fixed buffers; and the idle limit's wait on a real line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dorvane/door.h"
#include "dorvane/term/charset.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/line_driver.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "support/caller_terminal.h"
#include "support/case_table.h"
#include "support/poll_devices.h"
#include "support/socket_pair_line.h"
#include "support/utf8.h"

namespace dorvane {
namespace {

using testing_support::CallerTerminal;
using testing_support::PollDevicesNow;

using testing_support::Utf8;

std::string Repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

class CallerCharsetTest : public testing_support::SocketPairLineTest {
 protected:
  // Opens the line as the door does, with the charset given.
  void Open(const char* charset, const char* form = "fd:") {
    SetUpLineOn(form);
    ASSERT_TRUE(SetUpCallerCharset(charset));
    StartLine();
  }
  // The caller's terminal takes what came at the time given and answers.
  void AnswerAt(pc::Ms at, CallerTerminal& terminal) {
    clock.At(at, [this, &terminal] {
      terminal.FeedUtf8(Sent());
      Type(terminal.TakeAnswers());
    });
  }
  void HangUpAt(pc::Ms at) {
    clock.At(at, [this] {
      close(caller_);
      caller_ = -1;
      PollDevicesNow();
    });
  }
  std::string Keys(std::size_t count) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(static_cast<char>(GetKey()));
    return keys;
  }
};

// A board's text goes out through function 1Ch: its control bytes reach a
// CP437 caller as question marks and a UTF-8 caller as their glyphs, never
// as controls; everything else as text goes.
struct BoardTextCase {
  const char* name;
  const char* charset;
  const char* form;
  std::string wire;
};
const BoardTextCase kBoardTextCases[] = {
    {"cp437 on fd", "cp437", "fd:", "?]0;X??\x81\xff"},
    {"cp437 on telnet", "cp437", "telnet:", "?]0;X??\x81\xff\xff"},
    {"utf-8 on fd", "utf-8",
     "fd:", Utf8(U'←') + "]0;X" + Utf8(U'•') + Utf8(U'⌂') + Utf8(U'ü') + Utf8(U'\u00A0')},
};

using BoardTextTest = testing_support::CaseTest<CallerCharsetTest, BoardTextCase>;

TEST_P(BoardTextTest, ABoardsControlBytesGoOutAsGlyphsNeverAsControls) {
  const BoardTextCase& c = TheCase();
  const std::string text = "\x1b]0;X\x07\x7f\x81\xff";
  Open(c.charset, c.form);
  for (char ch : text) FossilSendGlyph(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(Sent(), c.wire);
}
INSTANTIATE_TEST_SUITE_P(Cases, BoardTextTest, testing_support::ValuesOf(kBoardTextCases),
                         testing_support::CaseName());

// The caller's terminal: one that answers as UTF-8, one of single bytes, one that never answers.
enum class Terminal { kUtf8, kSingleBytes, kSilent };

struct AutoCase {
  const char* name;
  Terminal terminal;
  pc::Ms answer_ms;
  pc::Ms asked_ms;  // how long the question held the start-up
  std::string box;  // what the door's "█" becomes
  std::string umlaut_keys;
};
const AutoCase kAutoCases[] = {
    {"a UTF-8 terminal", Terminal::kUtf8, 40, 40, "\xE2\x96\x88", "\x84"},
    {"a terminal of single bytes", Terminal::kSingleBytes, 60, 60, "\xDB", "\xC3\xA4"},
    {"no answer", Terminal::kSilent, 0, 500, "\xDB", "\xC3\xA4"},
};

using AutoCharsetTest = testing_support::CaseTest<CallerCharsetTest, AutoCase>;

TEST_P(AutoCharsetTest, AutoAsksTheTerminalWhereItsCursorWent) {
  const AutoCase& c = TheCase();
  CallerTerminal terminal(c.terminal != Terminal::kSingleBytes);
  terminal.FeedUtf8("\x1b[3;7H");  // where the board left the cursor
  if (c.terminal != Terminal::kSilent) AnswerAt(c.answer_ms, terminal);
  Open("auto");
  EXPECT_EQ(clock.Now(), c.asked_ms);
  EXPECT_TRUE(Fossil.CarrierAtStart);

  const std::string after_question = Sent();
  if (c.terminal == Terminal::kSilent) {
    EXPECT_EQ(after_question, std::string(kCharsetQuestion) + "\b\b  \b\b");
  } else {
    terminal.FeedUtf8(after_question);
    EXPECT_EQ(terminal.CursorColumn(), 7) << "the cursor is back";
    EXPECT_EQ(terminal.CursorRow(), 3);
    for (int column = 7; column <= 9; ++column)
      EXPECT_EQ(terminal.Cell(column, 3).glyph, U' ') << "column " << column;
  }

  FossilSendChar(0xDB);
  EXPECT_EQ(Sent(), c.box);
  Type("\xC3\xA4");
  EXPECT_EQ(Keys(c.umlaut_keys.size()), c.umlaut_keys);
}
INSTANTIATE_TEST_SUITE_P(Cases, AutoCharsetTest, testing_support::ValuesOf(kAutoCases),
                         testing_support::CaseName());

TEST_F(CallerCharsetTest, AnAnswerAfterTheWaitIsNoKey) {
  Open("auto");
  ASSERT_EQ(clock.Now(), 500u);
  clock.At(700, [this] { Type("\x1b[3;7R\x1b[3;9Rx"); });
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(clock.Now(), 700u);
  EXPECT_EQ(dynamic_cast<LineDriver*>(LineHandler())->ReceiveBuffered(), 0u);
  // A report that comes on its own, later still, is dropped as well.
  clock.At(900, [this] { Type("\x1b[1;1R"); });
  clock.At(950, [this] { Type("2"); });
  EXPECT_EQ(GetKey(), '2');
  EXPECT_EQ(clock.Now(), 950u);
}

TEST_F(CallerCharsetTest, AHangUpDuringTheQuestionEndsTheDoorAtItsKeyRead) {
  HangUpAt(120);
  Open("auto");
  EXPECT_EQ(clock.Now(), 120u) << "the wait ends with the line";
  EXPECT_TRUE(Fossil.CarrierAtStart);
  try {
    const int key = GetKey();
    ADD_FAILURE() << "returned " << key;
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);
  }
}

struct Utf8FormCase {
  const char* name;
  const char* form;
};
const Utf8FormCase kUtf8FormCases[] = {{"fd", "fd:"}, {"telnet", "telnet:"}};

using Utf8OutTest = testing_support::CaseTest<CallerCharsetTest, Utf8FormCase>;

TEST_P(Utf8OutTest, Utf8SendsEveryHighByteAsItsGlyph) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string expected;
  for (int byte = 0; byte < 256; ++byte)
    expected += byte < 0x80 ? std::string(1, static_cast<char>(byte))
                            : Utf8(pc::kCp437ToUnicode[static_cast<std::size_t>(byte)]);
  Open("utf-8", TheCase().form);
  EXPECT_EQ(clock.Now(), 0u) << "nothing asked";
  for (char ch : all) FossilSendChar(static_cast<std::uint8_t>(ch));
  EXPECT_EQ(FossilSendBlock(reinterpret_cast<const std::uint8_t*>(all.data()), 256), 256);
  EXPECT_EQ(Sent(), expected + expected) << "no 0xFF for telnet to double";
}
INSTANTIATE_TEST_SUITE_P(Cases, Utf8OutTest, testing_support::ValuesOf(kUtf8FormCases),
                         testing_support::CaseName());

TEST_F(CallerCharsetTest, ABlockTakesWholeCharactersOnly) {
  Open("utf-8");
  // The caller reads nothing until the system's buffers and the driver's
  // are full; what the driver took must then arrive as whole glyphs.
  const std::string blocks(1000, '\xDB');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(blocks.data());
  std::size_t taken = 0;
  int short_takes = 0;
  for (int i = 0; i < 100000 && short_takes < 3; ++i) {
    const std::uint16_t n = FossilSendBlock(bytes, static_cast<std::uint16_t>(blocks.size()));
    taken += n;
    short_takes += n < blocks.size();
    pc::ServiceDevices();
  }
  ASSERT_EQ(short_takes, 3);
  std::string received;
  for (std::string more; !(more = Sent()).empty();) received += more;
  EXPECT_EQ(received.size(), taken * 3);
  EXPECT_TRUE(received == Repeat("\xE2\x96\x88", static_cast<int>(taken)));
}

TEST_F(CallerCharsetTest, Utf8TypedIsOneKeyPerCharacter) {
  Open("utf-8");
  // A character split over two reads is still one key.
  Type("\xC3");
  Type("\xA4");
  Type("\xC3\x41\xE2\x82\xAC");
  EXPECT_EQ(Keys(4), "\x84\xC3\x41?");
  // A lead byte with nothing after it is a key of its own once the hold is over.
  clock.At(1000, [this] { Type("\xE1"); });
  EXPECT_EQ(GetKey(), 0xE1);
  EXPECT_EQ(clock.Now(), 1000 + CallerInput::kHoldMs);
}

TEST_F(CallerCharsetTest, ALoneEscOfAnAutoCallerIsAKeyAtOnce) {
  Open("auto");
  const pc::Ms start = clock.Now();
  clock.At(start + 10, [this] { Type("\x1b"); });
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(clock.Now(), start + 10) << "an ESC that ends its read waits for nothing";
  // A cursor key arrives whole and at once.
  clock.At(start + 500, [this] { Type("\x1b[B"); });
  EXPECT_EQ(Keys(3), "\x1b[B");
  EXPECT_EQ(clock.Now(), start + 500);
}

// Many times the buffer's size, in writes that cut characters, while the
// door reads fewer keys than arrive: no key is lost or changed.
TEST_F(CallerCharsetTest, AFloodOfCharactersKeepsEveryKey) {
  CallerTerminal terminal;
  AnswerAt(10, terminal);
  Open("auto");
  ASSERT_EQ(clock.Now(), 10u) << "taken for UTF-8";
  Sent();
  constexpr int kRounds = 20000;
  // Held bytes at the end of a read that become keys as they are, reports
  // that become nothing, and characters of several bytes.
  const std::string wire = Repeat("abc\x1b[12;34x\xC3\xA4\x1b[1;1R\xE2\x96\x88", kRounds);
  const std::string expected = Repeat("abc\x1b[12;34x\x84\xDB", kRounds);
  std::string keys;
  std::size_t written = 0;
  for (int round = 0; round < 100000 && keys.size() < expected.size(); ++round) {
    if (written < wire.size()) {
      const ssize_t n =
          write(caller_, wire.data() + written, std::min<std::size_t>(4093, wire.size() - written));
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    PollDevicesNow();
    for (int i = 0; i < 300 && (FossilStatus() & kStatusReceiveReady); ++i)
      keys.push_back(static_cast<char>(GetKey()));
  }
  EXPECT_EQ(keys.size(), expected.size());
  EXPECT_TRUE(keys == expected);
}

TEST_F(CallerCharsetTest, TheIdleWaitEndsWithTheLineOrTheLimit) {
  Open("cp437");
  Fossil.idle_limit_ms = 60000;
  clock.At(59000, [this] { Type("k"); });
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_THROW(GetKey(), CallerIdle);
  EXPECT_EQ(clock.Now(), 119000u);

  HangUpAt(clock.Now() + 100);
  try {
    const int key = GetKey();
    ADD_FAILURE() << "returned " << key;
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(clock.Now(), 119100u) << "a hang-up ends the wait at once";
}

}  // namespace
}  // namespace dorvane
