// The host terminal device: a renderer that compares the text screen with the
// frame last drawn and sends cursor moves, colours and UTF-8 glyphs taken from
// the terminfo entry, the raw input modes, and the key decoder fed from input.
// ncurses' screen layer is not used: it would switch to the alternate screen.
#include "pc/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/key_decoder.h"
#include "pc/keyboard.h"
#include "pc/program.h"
#include "pc/text_screen.h"

namespace pc {

namespace {

struct KeyCapability {
  const char* capname;
  std::uint8_t scan;
};

// The terminfo strings of the keys the BIOS knows as extended keys.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", kScanUp},     {"kcud1", kScanDown},   {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
    {"khome", kScanHome},   {"kend", kScanEnd},     {"kpp", kScanPageUp}, {"knp", kScanPageDown},
    {"kich1", kScanInsert}, {"kdch1", kScanDelete}, {"kf1", kScanF1 + 0}, {"kf2", kScanF1 + 1},
    {"kf3", kScanF1 + 2},   {"kf4", kScanF1 + 3},   {"kf5", kScanF1 + 4}, {"kf6", kScanF1 + 5},
    {"kf7", kScanF1 + 6},   {"kf8", kScanF1 + 7},   {"kf9", kScanF1 + 8}, {"kf10", kScanF1 + 9},
};

// How long a write may wait for a terminal that takes nothing before the
// frame is given up (and drawn whole next time).
constexpr int kWriteStallMs = 1000;

// Bytes in static storage with a terminating NUL, for tiparm.
template <std::size_t N>
struct FixedBytes {
  std::array<char, N> bytes{};
  std::size_t length = 0;

  bool Append(std::string_view text) {
    if (text.size() >= N - length) return false;
    std::memcpy(bytes.data() + length, text.data(), text.size());
    length += text.size();
    bytes[length] = '\0';
    return true;
  }
  void AppendDecimal(int value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    Append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  }
  void Clear() {
    length = 0;
    bytes[0] = '\0';
  }
  const char* c_str() const { return bytes.data(); }
  std::string_view view() const { return {bytes.data(), length}; }
};

using Sequence = FixedBytes<48>;

// What the terminal is told to do, copied out of its terminfo entry at open,
// with ANSI (xterm) spellings for what the entry lacks.
struct Capabilities {
  Sequence reset_attributes;  // sgr0
  Sequence bold;
  Sequence blink;
  Sequence hide_cursor;  // civis
  Sequence show_cursor;  // cnorm
  Sequence clear;
  Sequence autowrap_off;                  // rmam
  Sequence autowrap_on;                   // smam
  Sequence cursor_address_format;         // cup, empty: ANSI CUP
  std::array<Sequence, 16> foreground{};  // setaf; 8..15 only with 16 colours
  std::array<Sequence, 8> background{};   // setab
  bool sixteen_colours = false;
  // Auto margins without the xterm wrap delay and no way to turn them off:
  // a glyph in the bottom-right cell would scroll the screen.
  bool bottom_right_scrolls = false;
  int entry_rows = 24;
  int entry_columns = 80;
};

enum class WriteStatus {
  kOk,
  kBusy,  // the terminal took nothing for too long
  kLost,  // the terminal is gone
};

// Writes everything or says why not. Only write and poll: safe in a signal handler.
WriteStatus WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written > 0) {
      data += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wanted{fd, POLLOUT, 0};
      const int ready = poll(&wanted, 1, kWriteStallMs);
      if (ready == 0) return WriteStatus::kBusy;
      if (ready > 0 && (wanted.revents & (POLLHUP | POLLERR | POLLNVAL))) return WriteStatus::kLost;
      continue;
    }
    return WriteStatus::kLost;
  }
  return WriteStatus::kOk;
}

// A string capability of the current terminfo entry, nullptr when absent.
const char* TerminfoString(const char* capname) {
  const char* text = tigetstr(capname);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return nullptr;
  return text;
}

void SetSequence(Sequence& sequence, const char* from_entry, std::string_view fallback) {
  sequence.Clear();
  if (from_entry != nullptr && sequence.Append(from_entry)) return;
  sequence.Clear();
  sequence.Append(fallback);
}

void SetColour(Sequence& sequence, const char* format, int ansi_colour, char ansi_prefix) {
  sequence.Clear();
  if (format != nullptr) {
    const char* text = tiparm(format, ansi_colour);
    if (text != nullptr && sequence.Append(text)) return;
    sequence.Clear();
  }
  // ESC [ 3x m, ESC [ 9x m for the bright ones, ESC [ 4x m for a background.
  sequence.Append("\x1b[");
  sequence.Append(std::string_view(&ansi_prefix, 1));
  sequence.AppendDecimal(ansi_colour % 8);
  sequence.Append("m");
}

FixedBytes<32> CursorAddress(const Capabilities& caps, int row0, int column0) {
  FixedBytes<32> text;
  if (caps.cursor_address_format.length > 0) {
    const char* moved = tiparm(caps.cursor_address_format.c_str(), row0, column0);
    if (moved != nullptr && text.Append(moved)) return text;
    text.Clear();
  }
  text.Append("\x1b[");
  text.AppendDecimal(row0 + 1);
  text.Append(";");
  text.AppendDecimal(column0 + 1);
  text.Append("H");
  return text;
}

void LoadCapabilities(const char* term_name, int fd, Capabilities& caps, KeyDecoder& decoder) {
  caps = Capabilities{};
  decoder.Reset();
  if (cur_term != nullptr) del_curterm(cur_term);
  int error = 0;
  const bool have_entry = setupterm(term_name, fd, &error) == 0;
  auto string_cap = [have_entry](const char* capname) {
    return have_entry ? TerminfoString(capname) : nullptr;
  };

  SetSequence(caps.reset_attributes, string_cap("sgr0"), "\x1b[0m");
  SetSequence(caps.bold, string_cap("bold"), "\x1b[1m");
  SetSequence(caps.blink, string_cap("blink"), "\x1b[5m");
  SetSequence(caps.hide_cursor, string_cap("civis"), "\x1b[?25l");
  SetSequence(caps.show_cursor, string_cap("cnorm"), "\x1b[?25h");
  SetSequence(caps.clear, string_cap("clear"), "\x1b[H\x1b[2J");
  if (const char* cup = string_cap("cup")) {
    if (!caps.cursor_address_format.Append(cup)) caps.cursor_address_format.Clear();
    // Nearly every entry's cup is ANSI's CUP. Then the moves are written
    // here directly: formatting them through the entry costs more than the
    // rest of a frame.
    if (caps.cursor_address_format.length > 0 && CursorAddress(caps, 0, 0).view() == "\x1b[1;1H" &&
        CursorAddress(caps, 23, 79).view() == "\x1b[24;80H" &&
        CursorAddress(caps, 9, 11).view() == "\x1b[10;12H")
      caps.cursor_address_format.Clear();
  }

  const bool auto_margins = have_entry && tigetflag("am") == 1;
  const bool wrap_delayed = have_entry && tigetflag("xenl") == 1;
  const char* rmam = string_cap("rmam");
  const char* smam = string_cap("smam");
  if (!have_entry) {
    SetSequence(caps.autowrap_off, nullptr, "\x1b[?7l");
    SetSequence(caps.autowrap_on, nullptr, "\x1b[?7h");
  } else if (rmam != nullptr && smam != nullptr) {
    SetSequence(caps.autowrap_off, rmam, "");
    SetSequence(caps.autowrap_on, smam, "");
  } else {
    caps.bottom_right_scrolls = auto_margins && !wrap_delayed;
  }

  const int colours = have_entry ? tigetnum("colors") : 8;
  caps.sixteen_colours = colours >= 16;
  const char* setaf = string_cap("setaf");
  const char* setab = string_cap("setab");
  for (int colour = 0; colour < 8; ++colour) {
    SetColour(caps.foreground[colour], setaf, colour, '3');
    SetColour(caps.background[colour], setab, colour, '4');
    if (caps.sixteen_colours) SetColour(caps.foreground[colour + 8], setaf, colour + 8, '9');
  }

  for (const KeyCapability& key : kKeyCapabilities)
    if (const char* bytes = string_cap(key.capname)) decoder.AddSequence(bytes, key.scan);

  if (have_entry && tigetnum("lines") > 0) caps.entry_rows = tigetnum("lines");
  if (have_entry && tigetnum("cols") > 0) caps.entry_columns = tigetnum("cols");
}

void EndProgramOnLostTerminal() {
  Terminate(0);
}

using RestoreBytes = FixedBytes<192>;

// What outlives one opening of the terminal: the handler of its loss, set
// before it opens, and what a crash handler needs to put it back: the bytes
// a restore step writes, made ready after every frame so that the handler
// only has to write them (two slots: the one being rebuilt is never the one
// a handler may be reading), and whether there are modes to put back.
struct HostTerminalState {
  void (*lost_handler)() = EndProgramOnLostTerminal;
  std::array<RestoreBytes, 2> restore_bytes{};
  volatile sig_atomic_t restore_slot = 0;
  volatile sig_atomic_t modes_saved = 0;
};
HostTerminalState g_host;

void PushDecodedKey(std::uint16_t key) {
  PushKey(key);
}

// How the terminal shows a PC attribute: ANSI colour indexes, 8 to 15 for the
// bright foregrounds where it has 16 colours, and bold standing in for
// brightness where it has only 8.
struct TerminalPen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};
constexpr TerminalPen kUnknownPen{};

TerminalPen PenOf(std::uint8_t attr, bool sixteen_colours) {
  const bool bright = (attr & kBright) != 0;
  const bool bold = bright && !sixteen_colours;
  return TerminalPen{kPcAnsiColourSwap[attr & 7] + (bright && !bold ? 8 : 0),
                     kPcAnsiColourSwap[(attr >> 4) & 7], bold, (attr & kBlinkBit) != 0};
}

class HostTerminalDevice final : public Device {
 public:
  enum class Purpose {
    kUpdate,  // from the wait loop: a lost terminal calls the handler
    kFinal,   // at the end: nothing may throw
  };

  bool Open(int input_fd, int output_fd, const char* term_name);
  void Close();
  bool IsOpen() const { return open_; }
  bool Draws() const { return open_ && output_fd_ >= 0; }
  // (term.h takes the names rows and columns for macros.)
  bool Size(int* height, int* width) const {
    if (!open_) return false;
    *height = rows_;
    *width = columns_;
    return true;
  }
  void Draw(Purpose purpose);
  void NoteResize() { resize_pending_ = true; }
  // Colours, cursor and modes back as they were. Async-signal-safe.
  void RestoreModes();
  // Around a stop: the terminal as it was for whoever has it meanwhile, then
  // ours again and drawn anew.
  void GiveBack();
  void TakeAgain();

  // Not read while given back: a read from the background would stop the process.
  int PollFd() const override { return open_ && !lost_ && !given_back_ ? input_fd_ : -1; }
  short PollEvents() const override { return POLLIN; }
  void OnPoll(short revents) override;
  void BeforeWait() override { Draw(Purpose::kUpdate); }
  Ms NextTimer() const override { return open_ ? decoder_.Deadline() : kForever; }
  void OnTimer(Ms now) override {
    decoder_.Expire(now, [](std::uint16_t key) { PushDecodedKey(key); });
  }
  Ms UndecidedKeyUntil() const override {
    return open_ ? decoder_.UndecidedEscapeUntil() : kForever;
  }

 private:
  void ReadSize();
  void Lose(Purpose purpose);
  void Append(std::string_view bytes);
  void Flush();
  void MoveTo(int row0, int column0);
  void SetPen(std::uint8_t attr);
  void AppendGlyph(std::uint8_t ch);
  void PlaceCursor(int drawn_rows, int drawn_columns);
  void PrepareRestoreBytes();
  void ReadKeys();
  bool OwnsTerminal() const;

  Capabilities caps_;
  KeyDecoder decoder_;
  int input_fd_ = -1;
  int output_fd_ = -1;
  termios saved_modes_{};
  termios raw_modes_{};
  bool open_ = false;
  bool lost_ = false;
  bool given_back_ = false;  // handed back for a stop and not taken again yet
  bool resize_pending_ = false;
  bool clear_pending_ = true;
  bool full_redraw_ = true;
  int rows_ = kRows;  // the terminal's size
  int columns_ = kColumns;
  // What the terminal shows, laid out as the screen's page.
  std::array<std::uint8_t, kPageBytes> shown_{};
  int pen_attr_ = -1;  // the PC attribute the terminal's pen is set to; -1 unknown
  int at_row_ = -1;    // where the terminal's cursor is; -1 unknown
  int at_column_ = -1;
  int cursor_shown_ = -1;  // 1 shown, 0 hidden, -1 unknown
  std::array<char, 16384> out_{};
  std::size_t out_length_ = 0;
  WriteStatus status_ = WriteStatus::kOk;
};

HostTerminalDevice g_terminal;

// The restore step: a normal end draws the final screen first; a crash only
// puts the terminal back, since drawing is not safe in a signal handler.
void EndStep() {
  if (EndingByCrash())
    g_terminal.RestoreModes();
  else
    g_terminal.Close();
}

bool HostTerminalDevice::Open(int input_fd, int output_fd, const char* term_name) {
  if (open_) Close();
  termios modes{};
  if (tcgetattr(input_fd, &modes) != 0) return false;
  // Nothing of an earlier terminal carries over: what it showed, its pen, its keys.
  *this = HostTerminalDevice{};
  // The entry's key strings matter even when nothing is drawn.
  LoadCapabilities(term_name, output_fd >= 0 ? output_fd : input_fd, caps_, decoder_);

  // Every key as it is typed, Ctrl-C and Ctrl-S included, and no echo.
  // Output processing stays as it was.
  termios raw = modes;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Started in the background, the system stops the process here until it
  // is in the foreground (SIGTTOU); the SIGCONT of the shell's fg then cuts
  // the call short, and it is made again.
  while (tcsetattr(input_fd, TCSANOW, &raw) != 0)
    if (errno != EINTR) return false;

  input_fd_ = input_fd;
  output_fd_ = output_fd;
  saved_modes_ = modes;
  raw_modes_ = raw;
  g_host.modes_saved = 1;
  open_ = true;
  ReadSize();
  PrepareRestoreBytes();
  AddDevice(this);
  AtEnd(EndStep);
  AtStop(GiveBackHostTerminal, TakeHostTerminalAgain);
  OnSignal(SIGWINCH, SignalAction::kCallback, HostTerminalResized);
  return true;
}

void HostTerminalDevice::Close() {
  if (!open_) return;
  Draw(Purpose::kFinal);
  RestoreModes();
  RemoveDevice(this);
  open_ = false;
}

void HostTerminalDevice::RestoreModes() {
  // Given back, the terminal has its own modes, and may be another's.
  if (!g_host.modes_saved || given_back_) return;
  if (!lost_ && output_fd_ >= 0) {
    const RestoreBytes& restore = g_host.restore_bytes[g_host.restore_slot];
    (void)WriteAll(output_fd_, restore.bytes.data(), restore.length);
  }
  tcsetattr(input_fd_, TCSANOW, &saved_modes_);
  // Keys typed but never read stay with the program, not with the shell.
  tcflush(input_fd_, TCIFLUSH);
  // Cleared last: a crash while the modes go back puts them back once more.
  g_host.modes_saved = 0;
}

bool HostTerminalDevice::OwnsTerminal() const {
  // A terminal that is not the controlling one has no foreground to lose.
  const pid_t foreground = tcgetpgrp(input_fd_);
  return foreground < 0 || foreground == getpgrp();
}

void HostTerminalDevice::ReadKeys() {
  std::array<char, 256> bytes{};
  for (;;) {
    const ssize_t got = read(input_fd_, bytes.data(), bytes.size());
    if (got <= 0) return;
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(got)), NowMs(),
                  [](std::uint16_t key) { PushDecodedKey(key); });
  }
}

void HostTerminalDevice::GiveBack() {
  if (!open_ || lost_ || given_back_) return;
  if (OwnsTerminal()) {
    // Keys typed before the stop are the program's, not the shell's.
    ReadKeys();
    if (output_fd_ >= 0) {
      // The shell's lines go under the screen, which stays whole above them.
      RestoreBytes bytes;
      bytes.Append(caps_.reset_attributes.view());
      bytes.Append(caps_.autowrap_on.view());
      bytes.Append(caps_.show_cursor.view());
      bytes.Append(CursorAddress(caps_, std::min(rows_, kRows) - 1, 0).view());
      bytes.Append("\r\n");
      if (WriteAll(output_fd_, bytes.bytes.data(), bytes.length) == WriteStatus::kLost)
        Lose(Purpose::kFinal);
    }
    tcsetattr(input_fd_, TCSANOW, &saved_modes_);
  }
  given_back_ = true;
}

void HostTerminalDevice::TakeAgain() {
  if (!open_ || lost_) return;
  // Going on in the background (bg), the system stops the process here
  // until it is in the foreground again (SIGTTOU); a shell's fg sends
  // SIGCONT only to a stopped job. The SIGCONT of that fg cuts the call short.
  while (tcsetattr(input_fd_, TCSANOW, &raw_modes_) != 0)
    if (errno != EINTR) return;
  given_back_ = false;
  // Whatever the terminal showed meanwhile, it gets the whole screen again,
  // at the size it has now.
  resize_pending_ = true;
  cursor_shown_ = -1;
}

void HostTerminalDevice::ReadSize() {
  winsize size{};
  if ((ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) ||
      (ioctl(input_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    rows_ = caps_.entry_rows;
    columns_ = caps_.entry_columns;
  }
}

void HostTerminalDevice::Lose(Purpose purpose) {
  lost_ = true;
  if (purpose == Purpose::kUpdate && g_host.lost_handler != nullptr) g_host.lost_handler();
}

void HostTerminalDevice::OnPoll(short revents) {
  if (!open_ || lost_) return;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
    if (revents & POLLNVAL) Lose(Purpose::kUpdate);
    return;
  }
  std::array<char, 256> bytes{};
  const ssize_t got = read(input_fd_, bytes.data(), bytes.size());
  if (got > 0) {
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(got)), NowMs(),
                  [](std::uint16_t key) { PushDecodedKey(key); });
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // Readable yet nothing to read, or an I/O error: the terminal has hung up.
  Lose(Purpose::kUpdate);
}

void HostTerminalDevice::Append(std::string_view bytes) {
  if (status_ != WriteStatus::kOk) return;
  if (bytes.size() > out_.size() - out_length_) Flush();
  if (status_ != WriteStatus::kOk || bytes.size() > out_.size() - out_length_) return;
  std::memcpy(out_.data() + out_length_, bytes.data(), bytes.size());
  out_length_ += bytes.size();
}

void HostTerminalDevice::Flush() {
  if (status_ == WriteStatus::kOk && out_length_ > 0)
    status_ = WriteAll(output_fd_, out_.data(), out_length_);
  out_length_ = 0;
}

void HostTerminalDevice::MoveTo(int row0, int column0) {
  Append(CursorAddress(caps_, row0, column0).view());
  at_row_ = row0;
  at_column_ = column0;
}

void HostTerminalDevice::SetPen(std::uint8_t attr) {
  if (pen_attr_ == attr) return;
  const TerminalPen wanted = PenOf(attr, caps_.sixteen_colours);
  // Nothing is known of a pen never set; bold and blink can only be switched
  // off by resetting every attribute.
  TerminalPen pen = pen_attr_ < 0
                        ? kUnknownPen
                        : PenOf(static_cast<std::uint8_t>(pen_attr_), caps_.sixteen_colours);
  if (pen_attr_ < 0 || (pen.bold && !wanted.bold) || (pen.blink && !wanted.blink)) {
    Append(caps_.reset_attributes.view());
    pen = kUnknownPen;
  }
  if (wanted.bold && !pen.bold) Append(caps_.bold.view());
  if (wanted.blink && !pen.blink) Append(caps_.blink.view());
  if (wanted.foreground != pen.foreground) Append(caps_.foreground[wanted.foreground].view());
  if (wanted.background != pen.background) Append(caps_.background[wanted.background].view());
  pen_attr_ = attr;
}

void HostTerminalDevice::AppendGlyph(std::uint8_t ch) {
  const Utf8OfByte& glyph = kUtf8OfCp437Glyph[ch];
  // With room for the longest, all three bytes go in as one and the length
  // says how many of them count.
  if (status_ == WriteStatus::kOk && out_.size() - out_length_ >= glyph.bytes.size()) {
    std::memcpy(out_.data() + out_length_, glyph.bytes.data(), glyph.bytes.size());
    out_length_ += glyph.length;
    return;
  }
  Append(std::string_view(reinterpret_cast<const char*>(glyph.bytes.data()), glyph.length));
}

void HostTerminalDevice::PlaceCursor(int drawn_rows, int drawn_columns) {
  const TextScreen& screen = Screen();
  if (!screen.CursorVisible()) {
    if (cursor_shown_ != 0) Append(caps_.hide_cursor.view());
    cursor_shown_ = 0;
    return;
  }
  const int row0 = std::clamp(screen.cursor_row, 0, drawn_rows - 1);
  const int column0 = std::clamp(screen.cursor_column, 0, drawn_columns - 1);
  if (at_row_ != row0 || at_column_ != column0) MoveTo(row0, column0);
  if (cursor_shown_ != 1) Append(caps_.show_cursor.view());
  cursor_shown_ = 1;
}

void HostTerminalDevice::Draw(Purpose purpose) {
  if (!open_ || lost_ || given_back_ || output_fd_ < 0) return;
  if (resize_pending_) {
    resize_pending_ = false;
    ReadSize();
    clear_pending_ = true;
  }
  status_ = WriteStatus::kOk;
  out_length_ = 0;
  if (clear_pending_) {
    Append(caps_.reset_attributes.view());
    Append(caps_.clear.view());
    Append(caps_.autowrap_off.view());
    pen_attr_ = at_row_ = at_column_ = -1;
    full_redraw_ = true;
  }

  const TextScreen& screen = Screen();
  const int drawn_rows = std::min(rows_, kRows);
  const int drawn_columns = std::min(columns_, kColumns);
  constexpr std::size_t kRowBytes = kColumns * 2;
  for (int row0 = 0; row0 < drawn_rows; ++row0) {
    const std::uint8_t* now = screen.page.data() + row0 * kRowBytes;
    std::uint8_t* shown = shown_.data() + row0 * kRowBytes;
    // Most rows are as they were: one comparison passes them.
    if (!full_redraw_ && std::memcmp(now, shown, kRowBytes) == 0) continue;
    for (int column0 = 0; column0 < drawn_columns; ++column0) {
      const std::uint8_t ch = now[column0 * 2];
      const std::uint8_t attr = now[column0 * 2 + 1];
      if (!full_redraw_ && shown[column0 * 2] == ch && shown[column0 * 2 + 1] == attr) continue;
      if (caps_.bottom_right_scrolls && row0 == rows_ - 1 && column0 == columns_ - 1) continue;
      if (at_row_ != row0 || at_column_ != column0) MoveTo(row0, column0);
      SetPen(attr);
      AppendGlyph(ch);
      shown[column0 * 2] = ch;
      shown[column0 * 2 + 1] = attr;
      at_column_ = column0 + 1;
      // Past column 80, or at the terminal's right edge where it may be about
      // to wrap, only an absolute move says where the next glyph goes.
      if (at_column_ >= drawn_columns) at_row_ = -1;
    }
  }
  PlaceCursor(drawn_rows, drawn_columns);
  Flush();

  switch (status_) {
    case WriteStatus::kOk:
      clear_pending_ = false;
      full_redraw_ = false;
      break;
    case WriteStatus::kBusy:
      // Part of the frame may be missing: the next one is drawn whole.
      full_redraw_ = true;
      pen_attr_ = at_row_ = at_column_ = cursor_shown_ = -1;
      break;
    case WriteStatus::kLost:
      Lose(purpose);
      return;
  }
  PrepareRestoreBytes();
}

void HostTerminalDevice::PrepareRestoreBytes() {
  RestoreBytes& next = g_host.restore_bytes[1 - g_host.restore_slot];
  next.Clear();
  next.Append(caps_.reset_attributes.view());
  next.Append(caps_.autowrap_on.view());
  next.Append(caps_.show_cursor.view());
  // The shell's prompt goes where a DOS prompt would: at the cursor's row,
  // on a line of its own.
  const TextScreen& screen = Screen();
  const int drawn_rows = std::min(rows_, kRows);
  const int drawn_columns = std::min(columns_, kColumns);
  const int row0 = std::clamp(screen.cursor_row, 0, drawn_rows - 1);
  const int column0 = std::clamp(screen.cursor_column, 0, drawn_columns - 1);
  next.Append(CursorAddress(caps_, row0, column0).view());
  if (screen.cursor_column > 0 || screen.cursor_row >= drawn_rows) next.Append("\r\n");
  g_host.restore_slot = 1 - g_host.restore_slot;
}

}  // namespace

bool OpenHostTerminal() {
  if (!isatty(STDIN_FILENO)) return false;
  return g_terminal.Open(STDIN_FILENO, isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1, nullptr);
}

bool OpenHostTerminalOn(int input_fd, int output_fd, const char* term_name) {
  return g_terminal.Open(input_fd, output_fd, term_name);
}

void CloseHostTerminal() {
  g_terminal.Close();
}
bool HostTerminalOpen() {
  return g_terminal.IsOpen();
}
bool HostTerminalDraws() {
  return g_terminal.Draws();
}
bool HostTerminalSize(int* height, int* width) {
  return g_terminal.Size(height, width);
}
void GiveBackHostTerminal() {
  g_terminal.GiveBack();
}
void TakeHostTerminalAgain() {
  g_terminal.TakeAgain();
}
void UpdateHostTerminal() {
  g_terminal.Draw(HostTerminalDevice::Purpose::kUpdate);
}
void HostTerminalResized() {
  g_terminal.NoteResize();
}

void SetTerminalLostHandler(void (*handler)()) {
  g_host.lost_handler = handler != nullptr ? handler : EndProgramOnLostTerminal;
}

void ResetHostTerminal() {
  g_terminal.Close();
  g_terminal = HostTerminalDevice{};
  g_host = HostTerminalState{};
}

}  // namespace pc
