// The host terminal on a pseudo-terminal: the bytes it writes are run through
// a terminal emulator (libvterm) and the emulator's screen is compared with the
// text screen: glyphs, colours, cursor, a frame that repaints only changes,
// clipping to a small terminal, the restore at the end, keys typed, hang-up.
#include "pc/host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/text_screen.h"

namespace pc {
namespace {

// A pseudo-terminal whose output side is drained by a thread, so that a large
// frame never blocks the writer.
class PseudoTerminal {
 public:
  // The size goes into openpty, so the terminal already has it when the host terminal first asks.
  // The reader thread starts last, because Drain polls both master_ and wake_ and needs them open.
  PseudoTerminal(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    if (pipe(wake_) != 0) ADD_FAILURE() << "pipe";
    reader_ = std::thread([this] { Drain(); });
  }
  // The reader is joined before any descriptor is closed, so Drain never polls one that is closed
  // or already reused. After HangUp master_ is -1 and is skipped here.
  ~PseudoTerminal() {
    CloseHostTerminal();  // a terminal left open would write to closed descriptors
    StopReading();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    close(wake_[0]);
    close(wake_[1]);
  }

  int slave() const { return slave_; }

  // Everything written to the terminal since the last call. A marker written
  // after it shows when all of it has come through.
  std::string Take() {
    // The marker is written to the same side as the program's output, so it queues behind all
    // bytes written earlier. It works only while the reader runs: after HangUp nothing would bring
    // it through. Output that held this text itself would be cut short at it.
    static constexpr std::string_view kMarker = "{all-read}";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    // wait_for releases the mutex while it sleeps, which lets Drain append. The whole text is
    // searched on each wake-up because the marker can arrive split over two reads.
    std::unique_lock lock(mutex_);
    const bool seen = arrived_.wait_for(lock, std::chrono::seconds(5), [this] {
      return received_.find(kMarker) != std::string::npos;
    });
    if (!seen) {
      ADD_FAILURE() << "the terminal's output did not come through";
      return {};
    }
    const std::size_t at = received_.find(kMarker);
    // The marker is erased together with the bytes before it, so the next Take starts clean and an
    // empty result means that nothing was written in between.
    std::string bytes = received_.substr(0, at);
    received_.erase(0, at + kMarker.size());
    return bytes;
  }

  // Bytes written to the master side arrive as input on the slave side, as if typed on a keyboard.
  void Type(std::string_view bytes) {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Changes only the size that the terminal reports. A test has to call HostTerminalResized itself
  // afterwards, and resize its emulator to match.
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // The window closes: the reading side goes away.
  void HangUp() {
    // Joining first keeps the reader from polling a closed descriptor. Closing the master then
    // hangs up the slave side, and -1 stops the destructor from closing the same number again.
    StopReading();
    close(master_);
    master_ = -1;
  }

 private:
  // Runs twice when a test has called HangUp: the second call, from the destructor, finds the
  // thread already joined and returns.
  void StopReading() {
    if (!reader_.joinable()) return;
    // Drain sleeps in poll without a timeout, so a byte in the wake pipe is what gets it out. Its
    // value does not matter.
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    reader_.join();
  }
  void Drain() {
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A failed poll, for instance one interrupted by a signal, leaves revents unusable, so the
      // loop polls again.
      if (poll(fds, 2, -1) < 0) continue;
      // The wake pipe is looked at before the terminal, so a stop wins over output still pending,
      // which is then dropped. A test must Take what it needs before HangUp.
      if (fds[1].revents != 0) return;
      char bytes[4096];
      const ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) return;
      // The lock is held only for the append, not during poll or read, so a waiting Take is not
      // held up by a quiet terminal.
      std::lock_guard lock(mutex_);
      received_.append(bytes, static_cast<std::size_t>(got));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

// A terminal emulator that notes which cells were written, whether the screen
// scrolled, and the cursor.
class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    // Glyphs arrive as multi-byte UTF-8. Without this mode the emulator would treat each byte as a
    // character of its own.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer to this table and does not copy it; the table has
    // to outlive the constructor.
    static const VTermScreenCallbacks callbacks = {
        .damage = OnDamage,
        .moverect = nullptr,
        .movecursor = OnMoveCursor,
        .settermprop = OnTermProp,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = OnScrollOff,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Damage is reported cell by cell. A coarser merge would report rectangles that also cover
    // untouched cells, and the exact comparison of written cells would fail.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
    // The reset itself damages the screen and so fills written through OnDamage; clearing
    // afterwards leaves only what later input touches.
    vterm_screen_reset(screen_, 1);
    written.clear();
  }
  ~Emulator() { vterm_free(vt_); }

  // Screen state carries over between calls, so successive frames can be fed as they are taken.
  // The flush delivers damage still held back, so written is complete on return.
  void Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

  // Row comes first here, as in libvterm, while Screen().Char, Screen().Attr and Put take the
  // column first. Both count from 0.
  VTermScreenCell Cell(int row0, int column0) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row0, column0}, &cell);
    return cell;
  }
  // -1 for the terminal's default colour.
  static int Colour(const VTermColor& colour, bool foreground) {
    // The default flag is tested before the index, so a default colour is not mistaken for a
    // palette entry that looks the same.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
      return -1;
    // -2 stands for a direct RGB colour. It equals no palette number, so a comparison with an
    // expected index fails.
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
  }

  // Grows over all feeds until a test clears it, so it must be cleared just before the frame of
  // interest.
  std::set<std::pair<int, int>> written;  // (row, column) of cells written
  int lines_scrolled_off = 0;
  bool cursor_visible = true;
  bool alternate_screen = false;
  VTermPos cursor{0, 0};

 private:
  static int OnDamage(VTermRect rect, void* user) {
    auto* self = static_cast<Emulator*>(user);
    // The end row and end column of a libvterm rectangle are exclusive: one damaged cell at row 3,
    // column 5 has the ends 4 and 6.
    for (int row = rect.start_row; row < rect.end_row; ++row)
      for (int column = rect.start_col; column < rect.end_col; ++column)
        self->written.insert({row, column});
    return 1;
  }
  static int OnMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<Emulator*>(user);
    self->cursor = pos;
    self->cursor_visible = visible != 0;
    return 1;
  }
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
    // Only entering is recorded and leaving does not undo it, so even a short visit to the
    // alternate screen is noticed.
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->alternate_screen = true;
    return 1;
  }
  static int OnScrollOff(int, const VTermScreenCell*, void* user) {
    ++static_cast<Emulator*>(user)->lines_scrolled_off;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
};

// The ANSI colour a PC colour shows as: PC blue 1 is ANSI 4, PC red 4 is ANSI 1.
int AnsiColour(int pc_colour) {
  // PC colours have blue as bit 0 and red as bit 2, ANSI the reverse, so the table swaps those
  // bits: PC cyan 3 (1+2) becomes 6 (4+2). The mask drops the bright bit of a foreground and,
  // after a shift by 4, the blink bit of a background: 0x9C gives 9, then 1, then ANSI 4.
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_colour & 7];
}

// Compares the emulator's cells with the text screen, for the part that fits.
void ExpectShowsTheTextScreen(const Emulator& emulator, int rows, int columns,
                              bool sixteen_colours) {
  // Brightness has two accepted forms. With sixteen colours attribute 0x1E must show as foreground
  // 3 + 8 = 11 without bold; with eight it must be foreground 3 with bold. The background is 4
  // either way.
  int faults = 0;
  for (int row0 = 0; row0 < std::min(rows, kRows); ++row0) {
    for (int column0 = 0; column0 < std::min(columns, kColumns); ++column0) {
      const std::uint8_t ch = Screen().Char(column0, row0);
      const std::uint8_t attr = Screen().Attr(column0, row0);
      const bool bright = (attr & 0x08) != 0;
      const VTermScreenCell cell = emulator.Cell(row0, column0);
      const int want_foreground = AnsiColour(attr) + (bright && sixteen_colours ? 8 : 0);
      const bool want_bold = bright && !sixteen_colours;
      // Bit 7 of the attribute must appear as blinking and not as a bright background, which is
      // why the background is compared without it.
      const bool ok = cell.chars[0] == kCp437ToUnicode[ch] &&
                      Emulator::Colour(cell.fg, true) == want_foreground &&
                      Emulator::Colour(cell.bg, false) == AnsiColour(attr >> 4) &&
                      (cell.attrs.bold != 0) == want_bold &&
                      (cell.attrs.blink != 0) == ((attr & 0x80) != 0);
      if (!ok) {
        ADD_FAILURE() << "cell row " << row0 << " column " << column0 << ": byte " << int{ch}
                      << " attr " << int{attr} << " shows U+" << std::hex << cell.chars[0]
                      << std::dec << " fg " << Emulator::Colour(cell.fg, true) << " bg "
                      << Emulator::Colour(cell.bg, false) << " bold " << cell.attrs.bold
                      << " blink " << cell.attrs.blink;
        // Stops at the fifth wrong cell, so a frame that is wrong everywhere does not flood the
        // log with one failure per cell.
        if (++faults == 5) return;
      }
    }
  }
}

void Put(int column0, int row0, std::uint8_t ch, std::uint8_t attr) {
  Screen().Char(column0, row0) = ch;
  Screen().Attr(column0, row0) = attr;
}

// A screen with every byte and every attribute somewhere, and the corner cells set.
void PaintTestPicture() {
  SetVideoMode3();
  // At 80 columns the 256 bytes fill rows 2 to 5, the last one, 255, landing in column 15 of row
  // 5.
  for (int i = 0; i < 256; ++i)
    Put(i % kColumns, 2 + i / kColumns, static_cast<std::uint8_t>(i), 0x07);
  // Each attribute value gets one cell in rows 8 to 11, for example 0x9C (156) in column 76 of row
  // 9. Even values use the full block 0xDB, odd ones 0xD7.
  for (int i = 0; i < 256; ++i)
    Put(i % kColumns, 8 + i / kColumns, static_cast<std::uint8_t>(0xDB - (i % 2) * 4),
        static_cast<std::uint8_t>(i));
  Put(0, 0, 0xDB, 0x1E);                     // full block, yellow on blue
  Put(1, 0, 0xDF, 0x4F);                     // upper half block, white on red
  Put(2, 0, 0xE1, 0x07);                     // sharp s
  Put(3, 0, 'A', 0x8A);                      // blinking light green
  Put(kColumns - 1, 0, 0xBB, 0x03);          // top-right corner
  Put(0, kRows - 1, 0xC8, 0x05);             // bottom-left corner
  Put(kColumns - 1, kRows - 1, 0xBC, 0x70);  // bottom-right corner: must not scroll
  // Away from both the corners and the last cell drawn, so a test sees whether the cursor was
  // really moved here after painting.
  Screen().cursor_column = 10;
  Screen().cursor_row = 20;
}

// A PseudoTerminal is local to the test body, so its destructor closes the host terminal before
// TearDown resets the machine.
class HostTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPc();
    SetBreakChecking(false);
  }
  void TearDown() override { ResetPc(); }
};

TEST_F(HostTerminalTest, FirstFrameShowsGlyphsAndColoursAtTopLeftOfTheOwnScreen) {
  PseudoTerminal pty(kRows, kColumns);
  PaintTestPicture();
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  UpdateHostTerminal();
  const std::string frame = pty.Take();
  Emulator emulator(kRows, kColumns);
  emulator.Feed(frame);

  ExpectShowsTheTextScreen(emulator, kRows, kColumns, true);
  // The comparison above takes its expected glyphs from kCp437ToUnicode. These literals check
  // three entries, 0xDB, 0xDF and 0xE1, independently of that table.
  EXPECT_EQ(emulator.Cell(0, 0).chars[0], U'█');
  EXPECT_EQ(emulator.Cell(0, 1).chars[0], U'▀');
  EXPECT_EQ(emulator.Cell(0, 2).chars[0], U'ß');
  EXPECT_EQ(emulator.lines_scrolled_off, 0) << "the bottom-right cell scrolled the screen";
  EXPECT_FALSE(emulator.alternate_screen);
  EXPECT_EQ(frame.find("\x1b[?1049h"), std::string::npos);
  EXPECT_TRUE(emulator.cursor_visible);
  EXPECT_EQ(emulator.cursor.row, 20);
  EXPECT_EQ(emulator.cursor.col, 10);
}

TEST_F(HostTerminalTest, LaterFramesRepaintOnlyTheCellsThatChanged) {
  PseudoTerminal pty(kRows, kColumns);
  PaintTestPicture();
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  UpdateHostTerminal();
  Emulator emulator(kRows, kColumns);
  emulator.Feed(pty.Take());

  Put(5, 3, 'x', Screen().Attr(5, 3));       // glyph only
  // This cell lies outside the painted rows, so its attribute changes while its glyph stays.
  // Comparing glyphs alone would miss it.
  Put(40, 12, Screen().Char(40, 12), 0x9C);  // colour only, blink on
  Put(79, 24, 0xB1, 0x2E);                   // both, in the bottom-right cell
  Put(6, 3, 'y', 0x07);                      // the neighbour of a changed cell
  Screen().cursor_column = 0;
  Screen().cursor_row = 0;
  UpdateHostTerminal();
  const std::string second = pty.Take();
  // Drops the cells of the first frame, so that the set holds the second frame's alone.
  emulator.written.clear();
  emulator.Feed(second);
  // Pairs are (row, column), the reverse of Put's order: Put(5, 3, ...) appears as {3, 5}.
  // Equality also rules out repainting neighbours that stayed the same.
  const std::set<std::pair<int, int>> changed = {{3, 5}, {3, 6}, {12, 40}, {24, 79}};
  EXPECT_EQ(emulator.written, changed);
  ExpectShowsTheTextScreen(emulator, kRows, kColumns, true);
  EXPECT_EQ(emulator.cursor.row, 0);
  EXPECT_EQ(emulator.cursor.col, 0);
  EXPECT_EQ(emulator.lines_scrolled_off, 0);
  EXPECT_LT(second.size(), 120u) << "a small change costs a few bytes";

  // Even the cursor must cost nothing when it has not moved; a position sequence sent with every
  // update would show up here.
  UpdateHostTerminal();
  EXPECT_EQ(pty.Take(), "") << "nothing changed, nothing written";
}

TEST_F(HostTerminalTest, CursorIsHiddenExactlyWhenTheShapeSaysSo) {
  PseudoTerminal pty(kRows, kColumns);
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  // One emulator serves all the cases, so its cursor state carries over and each change of
  // visibility has to be sent by the frame of that case.
  Emulator emulator(kRows, kColumns);
  struct Case {
    const char* name;
    std::uint16_t shape;
    int column0, row0;
    bool visible;
  };
  const Case cases[] = {
      {"default shape", kDefaultCursorShape, 10, 5, true},
      {"hidden shape", kHiddenCursorShape, 10, 5, false},
      {"off bit alone", 0x2607, 3, 3, false},
      {"shown again elsewhere", kDefaultCursorShape, 79, 24, true},
      {"block cursor", 0x0007, 0, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCursorShape(c.shape);
    Screen().cursor_column = c.column0;
    Screen().cursor_row = c.row0;
    UpdateHostTerminal();
    emulator.Feed(pty.Take());
    EXPECT_EQ(emulator.cursor_visible, c.visible);
    // A hidden cursor may be left anywhere, so its position is checked only while it shows.
    if (c.visible) {
      EXPECT_EQ(emulator.cursor.row, c.row0);
      EXPECT_EQ(emulator.cursor.col, c.column0);
    }
  }
}

TEST_F(HostTerminalTest, EightColourTerminalShowsBrightColoursAsBold) {
  PseudoTerminal pty(kRows, kColumns);
  PaintTestPicture();
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm"));
  UpdateHostTerminal();
  Emulator emulator(kRows, kColumns);
  emulator.Feed(pty.Take());
  // With false the comparison wants bright cells as the base colour plus bold, and a bright
  // palette index counts as a fault.
  ExpectShowsTheTextScreen(emulator, kRows, kColumns, false);

  // Bright to dark in the same cell: bold has to go.
  Put(0, 0, 0xDB, 0x0E);
  // 0x0E and 0x06 share ANSI colour 3 and differ only in bold. Choosing the colour again does not
  // clear bold, so the second update has to switch it off explicitly.
  UpdateHostTerminal();
  emulator.Feed(pty.Take());
  Put(0, 0, 0xDB, 0x06);
  UpdateHostTerminal();
  emulator.Feed(pty.Take());
  ExpectShowsTheTextScreen(emulator, kRows, kColumns, false);
}

TEST_F(HostTerminalTest, UnknownTerminalGetsAnsiSequences) {
  PseudoTerminal pty(kRows, kColumns);
  PaintTestPicture();
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "no-such-terminal-here"));
  UpdateHostTerminal();
  Emulator emulator(kRows, kColumns);
  emulator.Feed(pty.Take());
  // The fallback is held to the same standard as an eight-colour terminal: bright foregrounds come
  // as bold.
  ExpectShowsTheTextScreen(emulator, kRows, kColumns, false);
  EXPECT_EQ(emulator.lines_scrolled_off, 0);
}

TEST_F(HostTerminalTest, SmallTerminalShowsThePartThatFitsAndRedrawsOnResize) {
  PseudoTerminal pty(10, 40);
  PaintTestPicture();
  // Sixteen letters from column 35 cross the edge of a terminal 40 wide: A to E fit in columns 35
  // to 39, and F to P must be cut off. Sent anyway, they could wrap onto row 2.
  const std::string_view across = "ABCDEFGHIJKLMNOP";
  for (std::size_t i = 0; i < across.size(); ++i)
    Put(35 + static_cast<int>(i), 1, static_cast<std::uint8_t>(across[i]), 0x0F);
  // Outside the 10 by 40 terminal on both axes, so the cursor is expected at the nearest cell, row
  // 9, column 39.
  Screen().cursor_column = 70;
  Screen().cursor_row = 20;
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  UpdateHostTerminal();
  Emulator emulator(10, 40);
  emulator.Feed(pty.Take());
  ExpectShowsTheTextScreen(emulator, 10, 40, true);
  EXPECT_EQ(emulator.lines_scrolled_off, 0);
  EXPECT_EQ(emulator.Cell(2, 0).chars[0], kCp437ToUnicode[0])
      << "row 2 must not hold a wrapped row 1";
  EXPECT_EQ(emulator.cursor.row, 9) << "the cursor stays inside the terminal";
  EXPECT_EQ(emulator.cursor.col, 39);

  // The new size is set on both the terminal and the emulator before the host terminal is told of
  // it, so the redraw that follows is made and read at the same size.
  pty.Resize(30, 100);
  emulator.Resize(30, 100);
  HostTerminalResized();
  UpdateHostTerminal();
  emulator.Feed(pty.Take());
  ExpectShowsTheTextScreen(emulator, 30, 100, true);
  // On the 25 text rows the check starts right of column 80, and below them at column 0. A
  // character of 0 is what libvterm reports for an empty cell.
  for (int row0 = 0; row0 < 30; ++row0)
    for (int column0 = (row0 < kRows ? kColumns : 0); column0 < 100; ++column0)
      ASSERT_EQ(emulator.Cell(row0, column0).chars[0], 0u)
          << "outside the text screen at row " << row0 << " column " << column0;
  EXPECT_EQ(emulator.cursor.row, 20);
  EXPECT_EQ(emulator.cursor.col, 70);
}

TEST_F(HostTerminalTest, CloseLeavesTheLastScreenWithThePromptAfterIt) {
  struct Case {
    const char* name;
    int column0, row0;
    int prompt_row0;
    int lines_scrolled;  // the picture moves up for a prompt below the last row
  };
  // A cursor inside a line needs a line break before the prompt, which moves row 3 to 4. On row 24
  // there is no row below, so the same break scrolls by one and the prompt stays on 24. At column
  // 0 no break is wanted.
  const Case cases[] = {
      {"cursor inside a line", 5, 3, 4, 0},
      {"cursor at the start of a line", 0, 7, 7, 0},
      {"cursor inside the last row", 12, 24, 24, 1},
      {"cursor at the start of the last row", 0, 24, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(kRows, kColumns);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    PaintTestPicture();
    ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "input is raw while open";
    // With IXON on, Ctrl-S and Ctrl-Q would be swallowed as flow control; with ICRNL on, Enter
    // would arrive as 10 instead of 13.
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    UpdateHostTerminal();
    Emulator emulator(kRows, kColumns);
    emulator.Feed(pty.Take());

    // The final screen differs from the last frame and hides the cursor.
    Put(0, 1, 'Z', 0x4E);
    Screen().cursor_column = c.column0;
    Screen().cursor_row = c.row0;
    SetCursorShape(kHiddenCursorShape);
    // No update comes before this, so closing must itself draw the Z and show the cursor again.
    CloseHostTerminal();
    EXPECT_FALSE(HostTerminalOpen());
    emulator.Feed(pty.Take());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);

    EXPECT_EQ(emulator.lines_scrolled_off, c.lines_scrolled);
    // The Z was put on row 1. When the prompt scrolls the picture by one line, it is found on row
    // 0.
    EXPECT_EQ(emulator.Cell(1 - c.lines_scrolled, 0).chars[0], U'Z')
        << "the final screen is drawn before the end";
    EXPECT_TRUE(emulator.cursor_visible);
    EXPECT_EQ(emulator.cursor.row, c.prompt_row0);
    EXPECT_EQ(emulator.cursor.col, 0);
    // What the shell writes next comes in its own colours.
    emulator.Feed("$");
    // The last text colours must not leak into the shell, so the cell just written has to carry
    // the default colours, which Colour reports as -1.
    const VTermScreenCell prompt = emulator.Cell(c.prompt_row0, 0);
    EXPECT_EQ(Emulator::Colour(prompt.fg, true), -1);
    EXPECT_EQ(Emulator::Colour(prompt.bg, false), -1);
  }
}

TEST_F(HostTerminalTest, TypedKeysReachTheKeyboard) {
  PseudoTerminal pty(kRows, kColumns);
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  // Six keys: Up, q, ä in UTF-8, F1, the DEL byte of the Backspace key, and Enter.
  pty.Type("\x1b[Aq\xc3\xa4\x1bOP\x7f\r");
  ASSERT_TRUE(WaitFor([] { return KeysWaiting() >= 6; }, NowMs() + 5000));
  // Eight reads for six keys, because Up and F1 each read as 0 followed by a scan code. The ä
  // arrives as its code page 437 byte 0x84, and DEL as 8.
  const std::uint8_t expected[] = {0, kScanUp, 'q', 0x84, 0, kScanF1, 8, 13};
  for (std::uint8_t want : expected) EXPECT_EQ(ReadKey(), want);
}

TEST_F(HostTerminalTest, LoneEscapeBecomesAKeyWhenTheDelayIsOver) {
  PseudoTerminal pty(kRows, kColumns);
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  pty.Type("\x1b");
  // Real time only until the byte is in; the delay itself passes on a virtual clock.
  ASSERT_TRUE(WaitFor([] { return EarliestTimer() != kForever; }, NowMs() + 5000));
  EXPECT_EQ(KeysWaiting(), 0) << "no Escape key before the delay";
  VirtualClock clock;
  UseClock(&clock);
  // ReadKey blocks with nothing in the buffer, and the virtual clock passes the delay without real
  // waiting until the timer turns the ESC into a key.
  EXPECT_EQ(ReadKey(), 27);
  // Back to the default clock before the local one is destroyed. It goes before pty, whose
  // destructor still closes the host terminal.
  UseClock(nullptr);
}

TEST_F(HostTerminalTest, AKeyPollWaitsOutTheDelayOfAnEscapeAlreadyIn) {
  PseudoTerminal pty(kRows, kColumns);
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  pty.Type("\x1b");
  ASSERT_TRUE(WaitFor([] { return EarliestTimer() != kForever; }, NowMs() + 5000));
  // Read before the clocks are exchanged. The virtual clock starts at 0, so ending exactly on this
  // time shows that the poll waited to the deadline and no longer.
  const Ms decided_at = EarliestTimer();
  VirtualClock clock;
  UseClock(&clock);
  EXPECT_TRUE(KeyPressed()) << "the ESC was typed before the poll";
  EXPECT_EQ(clock.Now(), decided_at);
  EXPECT_EQ(ReadKey(), 27);
  UseClock(nullptr);
  CloseHostTerminal();
}

TEST_F(HostTerminalTest, AStopGivesTheTerminalBackAndGoingOnDrawsEverythingAgain) {
  PseudoTerminal pty(kRows, kColumns);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  PaintTestPicture();
  SetCursorShape(kHiddenCursorShape);
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  UpdateHostTerminal();
  Emulator emulator(kRows, kColumns);
  emulator.Feed(pty.Take());
  ASSERT_FALSE(emulator.cursor_visible);

  // A key typed just before the stop is the program's, not the shell's.
  pty.Type("q");
  // Waits until the q is readable on the slave side without reading it. Otherwise the terminal
  // might be given back before the key had arrived.
  pollfd typed{pty.slave(), POLLIN, 0};
  ASSERT_EQ(poll(&typed, 1, 5000), 1);
  GiveBackHostTerminal();
  emulator.Feed(pty.Take());
  EXPECT_TRUE(emulator.cursor_visible);
  termios given{};
  ASSERT_EQ(tcgetattr(pty.slave(), &given), 0);
  EXPECT_EQ(given.c_lflag, before.c_lflag);
  EXPECT_EQ(given.c_iflag, before.c_iflag);
  // Giving the terminal back has to read pending input first; left there, the q would go to
  // whoever reads the terminal next.
  EXPECT_EQ(KeysWaiting(), 1);
  EXPECT_EQ(ReadKey(), 'q');

  // Nothing is drawn while the terminal is given back.
  Put(0, 0, 'x', 0x1F);
  UpdateHostTerminal();
  EXPECT_EQ(pty.Take(), "");

  TakeHostTerminalAgain();
  termios taken{};
  ASSERT_EQ(tcgetattr(pty.slave(), &taken), 0);
  EXPECT_EQ(taken.c_lflag & (ICANON | ECHO | ISIG), 0u);
  UpdateHostTerminal();
  // A blank emulator matches the text screen only if every cell is sent again. One fed with the
  // earlier frames would hide a redraw of just the changed cell.
  Emulator fresh(kRows, kColumns);
  fresh.Feed(pty.Take());
  ExpectShowsTheTextScreen(fresh, kRows, kColumns, true);
  EXPECT_FALSE(fresh.cursor_visible) << "hidden again";
}

TEST_F(HostTerminalTest, WithOnlyStandardInputATerminalKeysAreReadAndNothingIsDrawn) {
  PseudoTerminal pty(kRows, kColumns);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  int out[2];
  // Non-blocking, so that the read at the end fails at once on an empty pipe instead of hanging
  // the test.
  ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
  const int saved_input = dup(STDIN_FILENO);
  const int saved_output = dup(STDOUT_FILENO);
  // Text still buffered by the test framework would otherwise be flushed into the pipe later and
  // count as output of the host terminal.
  std::fflush(stdout);
  dup2(pty.slave(), STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  PaintTestPicture();
  const bool opened = OpenHostTerminal();
  // Standard output comes back before the first assertion, so a failure message reaches the log
  // and not the pipe.
  dup2(saved_output, STDOUT_FILENO);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(HostTerminalOpen());
  EXPECT_FALSE(HostTerminalDraws());
  termios during{};
  ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);

  UpdateHostTerminal();
  pty.Type("\x1b[Aq");
  ASSERT_TRUE(WaitFor([] { return KeysWaiting() >= 2; }, NowMs() + 5000));
  for (std::uint8_t want : {std::uint8_t{0}, std::uint8_t{kScanUp}, std::uint8_t{'q'}})
    EXPECT_EQ(ReadKey(), want);
  // Closed while standard input is still the pseudo-terminal, whose settings are compared below.
  CloseHostTerminal();
  dup2(saved_input, STDIN_FILENO);
  close(saved_input);
  close(saved_output);

  EXPECT_EQ(pty.Take(), "") << "nothing drawn, nothing restored on the screen";
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  char byte = 0;
  // The write end is still open here, so an empty pipe gives -1. Were it closed first, read would
  // return 0 for end of file and the check would fail.
  EXPECT_LT(read(out[0], &byte, 1), 0) << "nothing written to standard output";
  close(out[0]);
  close(out[1]);
}

// At file scope, so that the handler, a lambda without captures, can count its calls.
int g_lost_calls = 0;

TEST_F(HostTerminalTest, HangUpCallsTheHandlerOnce) {
  PseudoTerminal pty(kRows, kColumns);
  g_lost_calls = 0;
  SetTerminalLostHandler([] { ++g_lost_calls; });
  ASSERT_TRUE(OpenHostTerminalOn(pty.slave(), pty.slave(), "xterm-256color"));
  UpdateHostTerminal();
  // Empties the output while the reader still runs; HangUp stops it.
  pty.Take();
  pty.HangUp();
  ASSERT_TRUE(WaitFor([] { return g_lost_calls > 0; }, NowMs() + 5000));
  EXPECT_EQ(g_lost_calls, 1);
  // A changed cell gives the update something to draw, so the check below covers drawing as well
  // as reading on the lost terminal.
  Put(0, 0, 'x', 0x07);
  ServiceDevices();
  UpdateHostTerminal();
  EXPECT_EQ(g_lost_calls, 1) << "a lost terminal is not read or drawn again";
  CloseHostTerminal();
}

TEST_F(HostTerminalTest, WithoutATerminalNothingOpens) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved_input = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  // Compared after the failed open, which must not leave a device registered behind it.
  const int devices = DeviceCount();
  EXPECT_FALSE(OpenHostTerminal());
  EXPECT_FALSE(HostTerminalOpen());
  EXPECT_EQ(DeviceCount(), devices);
  dup2(saved_input, STDIN_FILENO);
  close(saved_input);
  // Naming a known terminal type does not help: a pipe as input is refused here too.
  EXPECT_FALSE(OpenHostTerminalOn(fds[0], fds[1], "xterm")) << "input must be a terminal";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace pc
