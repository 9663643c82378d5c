// The size of the sysop's terminal, asked of the terminal itself.
#include "pc/terminal_size.h"

#include <sys/ioctl.h>

namespace pc {

void TerminalSize::Read(int output_fd, int input_fd, int entry_rows, int entry_columns) {
  winsize size{};
  if ((ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) ||
      (ioctl(input_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    rows_ = entry_rows;
    columns_ = entry_columns;
  }
}

}  // namespace pc
