// The renderer of the sysop's terminal: the cells that changed since the
// last frame, each as few cursor moves and pen changes as the terminal needs.
#include "pc/terminal_draw.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/colours.h"
#include "pc/cp437.h"

namespace pc {

namespace {

// How long a write may wait for a terminal that takes nothing before the
// frame is given up (and drawn whole next time).
constexpr int kWriteStallMs = 1000;

// The bytes a restore step writes, made ready after every frame; two slots,
// so that the one being rebuilt is never the one a handler may be reading.
// Outside any one opening of the terminal, so that a fresh opening never
// overwrites what a handler reads.
struct RestoreState {
  std::array<RestoreBytes, 2> bytes{};
  volatile sig_atomic_t slot = 0;
};
RestoreState g_restore;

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

}  // namespace

WriteStatus WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t length = bytes.size();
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

void TerminalDraw::Append(std::string_view bytes) {
  if (status_ != WriteStatus::kOk) return;
  if (bytes.size() > out_.size() - out_length_) Flush();
  if (status_ != WriteStatus::kOk || bytes.size() > out_.size() - out_length_) return;
  std::memcpy(out_.data() + out_length_, bytes.data(), bytes.size());
  out_length_ += bytes.size();
}

void TerminalDraw::Flush() {
  if (status_ == WriteStatus::kOk && out_length_ > 0)
    status_ = WriteAll(fd_, std::string_view(out_.data(), out_length_));
  out_length_ = 0;
}

void TerminalDraw::MoveTo(const TerminalCaps& caps, int row0, int column0) {
  Append(CursorAddress(caps, row0, column0).view());
  at_row_ = row0;
  at_column_ = column0;
}

void TerminalDraw::SetPen(const TerminalCaps& caps, std::uint8_t attr) {
  if (pen_attr_ == attr) return;
  const TerminalPen wanted = PenOf(attr, caps.sixteen_colours);
  // Nothing is known of a pen never set; bold and blink can only be switched
  // off by resetting every attribute.
  TerminalPen pen = pen_attr_ < 0
                        ? kUnknownPen
                        : PenOf(static_cast<std::uint8_t>(pen_attr_), caps.sixteen_colours);
  if (pen_attr_ < 0 || (pen.bold && !wanted.bold) || (pen.blink && !wanted.blink)) {
    Append(caps.reset_attributes.view());
    pen = kUnknownPen;
  }
  if (wanted.bold && !pen.bold) Append(caps.bold.view());
  if (wanted.blink && !pen.blink) Append(caps.blink.view());
  if (wanted.foreground != pen.foreground) Append(caps.foreground[wanted.foreground].view());
  if (wanted.background != pen.background) Append(caps.background[wanted.background].view());
  pen_attr_ = attr;
}

void TerminalDraw::AppendGlyph(std::uint8_t ch) {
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

void TerminalDraw::PlaceCursor(const TerminalCaps& caps, int drawn_rows, int drawn_columns) {
  const TextScreen& screen = Screen();
  if (!screen.CursorVisible()) {
    if (cursor_shown_ != 0) Append(caps.hide_cursor.view());
    cursor_shown_ = 0;
    return;
  }
  const int row0 = std::clamp(screen.cursor_row, 0, drawn_rows - 1);
  const int column0 = std::clamp(screen.cursor_column, 0, drawn_columns - 1);
  if (at_row_ != row0 || at_column_ != column0) MoveTo(caps, row0, column0);
  if (cursor_shown_ != 1) Append(caps.show_cursor.view());
  cursor_shown_ = 1;
}

WriteStatus TerminalDraw::Frame(int fd, const TerminalCaps& caps, const TerminalSize& size) {
  fd_ = fd;
  status_ = WriteStatus::kOk;
  out_length_ = 0;
  if (clear_pending_) {
    Append(caps.reset_attributes.view());
    Append(caps.clear.view());
    Append(caps.autowrap_off.view());
    pen_attr_ = at_row_ = at_column_ = -1;
    full_redraw_ = true;
  }

  const TextScreen& screen = Screen();
  const int drawn_rows = size.drawn_rows();
  const int drawn_columns = size.drawn_columns();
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
      if (caps.bottom_right_scrolls && row0 == size.rows() - 1 && column0 == size.columns() - 1)
        continue;
      if (at_row_ != row0 || at_column_ != column0) MoveTo(caps, row0, column0);
      SetPen(caps, attr);
      AppendGlyph(ch);
      shown[column0 * 2] = ch;
      shown[column0 * 2 + 1] = attr;
      at_column_ = column0 + 1;
      // Past column 80, or at the terminal's right edge where it may be about
      // to wrap, only an absolute move says where the next glyph goes.
      if (at_column_ >= drawn_columns) at_row_ = -1;
    }
  }
  PlaceCursor(caps, drawn_rows, drawn_columns);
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
      break;
  }
  return status_;
}

void TerminalDraw::PrepareRestoreBytes(const TerminalCaps& caps, const TerminalSize& size) {
  RestoreBytes& next = g_restore.bytes[1 - g_restore.slot];
  next.Clear();
  next.Append(caps.reset_attributes.view());
  next.Append(caps.autowrap_on.view());
  next.Append(caps.show_cursor.view());
  const TextScreen& screen = Screen();
  const int drawn_rows = size.drawn_rows();
  const int row0 = std::clamp(screen.cursor_row, 0, drawn_rows - 1);
  const int column0 = std::clamp(screen.cursor_column, 0, size.drawn_columns() - 1);
  next.Append(CursorAddress(caps, row0, column0).view());
  if (screen.cursor_column > 0 || screen.cursor_row >= drawn_rows) next.Append("\r\n");
  g_restore.slot = 1 - g_restore.slot;
}

void TerminalDraw::WriteRestoreBytes(int fd) {
  const RestoreBytes& restore = g_restore.bytes[g_restore.slot];
  (void)WriteAll(fd, std::string_view(restore.bytes.data(), restore.length));
}

RestoreBytes TerminalDraw::GiveBackBytes(const TerminalCaps& caps, const TerminalSize& size) {
  RestoreBytes bytes;
  bytes.Append(caps.reset_attributes.view());
  bytes.Append(caps.autowrap_on.view());
  bytes.Append(caps.show_cursor.view());
  bytes.Append(CursorAddress(caps, size.drawn_rows() - 1, 0).view());
  bytes.Append("\r\n");
  return bytes;
}

void ResetRestoreBytes() {
  g_restore.bytes = {};
  g_restore.slot = 0;
}

}  // namespace pc
