// The sysop's terminal's size: read from the terminal when it opens and
// after it has said it changed (SIGWINCH), else taken from its terminfo
// entry; of the text screen, the part that fits is drawn.
#pragma once

#include <algorithm>

#include "pc/text_screen.h"

namespace pc {

class TerminalSize {
 public:
  // From the terminal on output_fd, else on input_fd, else the entry's.
  void Read(int output_fd, int input_fd, int entry_rows, int entry_columns);
  // The size may have changed: the next TakeResize says so, once.
  void NoteResize() { resize_pending_ = true; }
  bool TakeResize() {
    const bool pending = resize_pending_;
    resize_pending_ = false;
    return pending;
  }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // How much of the text screen the terminal shows.
  int drawn_rows() const { return std::min(rows_, kRows); }
  int drawn_columns() const { return std::min(columns_, kColumns); }

 private:
  int rows_ = kRows;
  int columns_ = kColumns;
  bool resize_pending_ = false;
};

}  // namespace pc
