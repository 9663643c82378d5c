// A log file that lines are appended to, each line with one write on a file
// opened for appending, so that the lines of several programs writing the
// same file at once never interleave. Nothing of it ever blocks the
// program: it is opened without waiting (a FIFO nobody reads cannot be
// opened), and a line that cannot go within a short while is dropped.
#pragma once

#include <string_view>

#include "pc/bounded_write.h"

namespace pc {

struct LogFile {
  int fd = -1;
  // A regular file, read for its last byte before each line.
  int read_fd = -1;
};

// Opens (or makes, mode 0640) the file at the host path for appending; false
// with the errno value in *error when it cannot be had (ENXIO: a FIFO that
// nobody reads).
bool OpenLogFile(std::string_view path, LogFile* file, int* error);
// One whole line, its line end included, in the same write. Where the file
// does not end in a line end (a line of another program's was cut short by
// a full disk), the line begins with one, so that no line runs on from a
// piece: the file itself is never cut. The result says whether the line
// went whole; where it did not, a piece may have gone (kPart), which the
// next line, this program's or another's, begins after a line end.
LineWrite AppendLine(const LogFile& file, std::string_view line);
void CloseLogFile(LogFile* file);

}  // namespace pc
