// A log file that lines are appended to, each line with one write on a file
// opened for appending, so that the lines of several programs writing the
// same file at once never interleave.
#pragma once

#include <string_view>

namespace pc {

struct LogFile {
  int fd = -1;
};

// Opens (or makes, mode 0640) the file at the host path for appending; false
// with the errno value in *error when it cannot be had.
bool OpenLogFile(std::string_view path, LogFile* file, int* error);
// One whole line, its line end included in the same write.
void AppendLine(const LogFile& file, std::string_view line);
void CloseLogFile(LogFile* file);

}  // namespace pc
