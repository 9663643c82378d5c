// Drawing the text screen on the sysop's terminal: a renderer that compares
// the screen with the frame it drew last and sends cursor moves, colours and
// UTF-8 glyphs for the cells that changed, in the terminal's own sequences;
// the bytes that put the terminal back at the end (made ready after every
// frame, so that a crash handler only has to write them) and before a stop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/terminal_caps.h"
#include "pc/terminal_size.h"
#include "pc/text_screen.h"

namespace pc {

enum class WriteStatus {
  kOk,
  kBusy,  // the terminal took nothing for too long
  kLost,  // the terminal is gone
};

// Writes everything or says why not. Only write and poll: safe in a signal handler.
WriteStatus WriteAll(int fd, std::string_view bytes);

using RestoreBytes = FixedBytes<192>;

class TerminalDraw {
 public:
  // Brings the terminal on fd up to date with the text screen. A frame the
  // terminal did not take whole is drawn whole next time.
  WriteStatus Frame(int fd, const TerminalCaps& caps, const TerminalSize& size);
  // The next frame clears the terminal first and draws every cell.
  void ClearNext() { clear_pending_ = true; }
  // Nothing is known of whether the terminal shows its cursor.
  void ForgetCursor() { cursor_shown_ = -1; }

  // The end: attributes and margins as the terminal had them, the cursor
  // shown, and the shell's prompt where a DOS prompt would be: at the
  // cursor's row, on a line of its own. Made ready after every frame.
  static void PrepareRestoreBytes(const TerminalCaps& caps, const TerminalSize& size);
  // Writes the bytes made ready last. Async-signal-safe.
  static void WriteRestoreBytes(int fd);
  // Before a stop: the same, with the shell's lines under the screen, which
  // stays whole above them.
  static RestoreBytes GiveBackBytes(const TerminalCaps& caps, const TerminalSize& size);

 private:
  void Append(std::string_view bytes);
  void Flush();
  void MoveTo(const TerminalCaps& caps, int row0, int column0);
  void SetPen(const TerminalCaps& caps, std::uint8_t attr);
  void AppendGlyph(std::uint8_t ch);
  void PlaceCursor(const TerminalCaps& caps, int drawn_rows, int drawn_columns);

  int fd_ = -1;
  bool clear_pending_ = true;
  bool full_redraw_ = true;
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

// The restore bytes of every opening back as at program start.
void ResetRestoreBytes();

}  // namespace pc
