// The rooms of the host terminal, each on its own: the capabilities read
// from terminfo entries, the renderer's bytes for a frame and for the cells
// that changed after it, the size without a terminal to ask, and the modes
// of a pseudo-terminal taken and given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/key_decoder.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/terminal_caps.h"
#include "pc/terminal_draw.h"
#include "pc/terminal_modes.h"
#include "pc/terminal_size.h"
#include "pc/text_screen.h"
#include "support/case_table.h"

namespace pc {
namespace {

struct CapsCase {
  const char* name;
  const char* entry;
  std::string reset_attributes;
  std::string show_cursor;
  std::string autowrap_off;
  std::string bright_red;  // foreground 9: empty where bold stands in for brightness
  bool ansi_moves;         // the entry's cup is ANSI's, so moves are written directly
  std::string up_key;      // what its cursor-up key sends
};

using TerminalCapsTest = testing_support::CaseTest<testing::Test, CapsCase>;

TEST_P(TerminalCapsTest, TheEntrysSequencesOrTheAnsiOnes) {
  const CapsCase& c = TheCase();
  KeyDecoder keys;
  TerminalCaps caps;
  caps.Load(c.entry, STDERR_FILENO, keys);
  EXPECT_EQ(caps.reset_attributes.view(), c.reset_attributes);
  EXPECT_EQ(caps.show_cursor.view(), c.show_cursor);
  EXPECT_EQ(caps.autowrap_off.view(), c.autowrap_off);
  EXPECT_EQ(caps.foreground[9].view(), c.bright_red);
  EXPECT_EQ(caps.sixteen_colours, !c.bright_red.empty());
  EXPECT_EQ(caps.cursor_address_format.length == 0, c.ansi_moves);
  EXPECT_EQ(CursorAddress(caps, 4, 9).view(), "\x1b[5;10H");
  std::vector<std::uint16_t> decoded;
  keys.Feed(c.up_key, 0, [&decoded](std::uint16_t key) { decoded.push_back(key); });
  EXPECT_EQ(decoded, std::vector<std::uint16_t>{kScanUp << 8});
}

const CapsCase kCapsCases[] = {
    {"Xterm256", "xterm-256color", "\x1b(B\x1b[m", "\x1b[?12l\x1b[?25h", "\x1b[?7l", "\x1b[91m",
     true, "\x1bOA"},
    {"LinuxConsole", "linux", "\x1b[m\x0f", "\x1b[?25h\x1b[?0c", "\x1b[?7l", "", true, "\x1b[A"},
    // Its padding ("$<2>", "$<5>") is for tputs, never for the terminal.
    {"Vt100WithoutItsPadding", "vt100", "\x1b[m\x0f", "\x1b[?25h", "\x1b[?7l", "", true, "\x1bOA"},
    {"UnknownEntry", "no-such-terminal", "\x1b[0m", "\x1b[?25h", "\x1b[?7l", "", true, "\x1b[A"},
};
INSTANTIATE_TEST_SUITE_P(Entries, TerminalCapsTest, testing_support::ValuesOf(kCapsCases),
                         testing_support::CaseName());

// A pipe stands in for the terminal; what the renderer wrote is read back.
class TerminalDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetPc();
    ASSERT_EQ(pipe2(ends_, O_CLOEXEC | O_NONBLOCK), 0);
    caps_.Load("no-such-terminal", STDERR_FILENO, keys_);
  }
  void TearDown() override {
    close(ends_[0]);
    close(ends_[1]);
    ResetPc();
  }
  std::string Drawn() {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(ends_[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  int out() const { return ends_[1]; }

  KeyDecoder keys_;
  TerminalCaps caps_;
  TerminalSize size_;
  TerminalDraw draw_;

 private:
  int ends_[2] = {-1, -1};
};

TEST_F(TerminalDrawTest, AfterTheFirstFrameOnlyTheChangedCellGoesOut) {
  SetVideoMode3();
  Screen().cursor_shape = kHiddenCursorShape;
  ASSERT_EQ(draw_.Frame(out(), caps_, size_), WriteStatus::kOk);
  const std::string first = Drawn();
  // Reset, clear, no autowrap, then every cell: a move to each row, the pen
  // once, 80 blanks a row; the cursor hidden last.
  std::string expected = "\x1b[0m\x1b[H\x1b[2J\x1b[?7l";
  for (int row = 1; row <= kRows; ++row) {
    expected += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) expected += "\x1b[0m\x1b[37m\x1b[40m";
    expected += std::string(kColumns, ' ');
  }
  expected += "\x1b[?25l";
  EXPECT_EQ(first, expected);

  Screen().Char(9, 4) = 0xDB;  // a full block
  Screen().Attr(9, 4) = 0x0C;  // light red: bold on 8 colours
  ASSERT_EQ(draw_.Frame(out(), caps_, size_), WriteStatus::kOk);
  EXPECT_EQ(Drawn(), "\x1b[5;10H\x1b[1m\x1b[31m\xE2\x96\x88");

  ASSERT_EQ(draw_.Frame(out(), caps_, size_), WriteStatus::kOk);
  EXPECT_EQ(Drawn(), "") << "nothing changed, nothing sent";
}

TEST_F(TerminalDrawTest, TheRestoreBytesPutThePromptUnderTheScreen) {
  SetVideoMode3();
  Screen().cursor_column = 7;
  Screen().cursor_row = 3;
  TerminalDraw::PrepareRestoreBytes(caps_, size_);
  TerminalDraw::WriteRestoreBytes(out());
  EXPECT_EQ(Drawn(), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[4;8H\r\n");
  EXPECT_EQ(TerminalDraw::GiveBackBytes(caps_, size_).view(),
            "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n");
}

TEST(TerminalSize, WithoutATerminalItIsTheEntrysAndTheScreenShowsWhatFits) {
  TerminalSize size;
  EXPECT_EQ(size.rows(), kRows) << "before it is read";
  size.Read(-1, -1, 24, 132);
  EXPECT_EQ(size.rows(), 24);
  EXPECT_EQ(size.columns(), 132);
  EXPECT_EQ(size.drawn_rows(), 24);
  EXPECT_EQ(size.drawn_columns(), kColumns);
  EXPECT_FALSE(size.TakeResize());
  size.NoteResize();
  EXPECT_TRUE(size.TakeResize());
  EXPECT_FALSE(size.TakeResize()) << "said once";
}

TEST(TerminalModes, RawForTheRunAndBackAsFound) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_TRUE(TerminalModes::Read(slave, &found));
  ASSERT_NE(found.c_lflag & ICANON, 0u);
  TerminalModes modes;
  EXPECT_FALSE(modes.Saved());
  ASSERT_TRUE(modes.Enter(slave, found));
  EXPECT_TRUE(modes.Saved());
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);

  modes.GiveBack(true);
  EXPECT_TRUE(modes.GivenBack());
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_NE(now.c_lflag & ICANON, 0u) << "the shell's modes while stopped";
  ASSERT_TRUE(modes.TakeAgain());
  EXPECT_FALSE(modes.GivenBack());
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, 0u);

  modes.Restore();
  EXPECT_FALSE(modes.Saved());
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  close(master);
  close(slave);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(TerminalModes::Read(pipe_ends[0], &found)) << "a pipe is no terminal";
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace pc
