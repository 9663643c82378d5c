// Plain text lines on standard output and standard error, written whole
// through EINTR and short writes.
#include "pc/plain_text.h"

#include <unistd.h>

#include <cerrno>

#include "pc/cp437.h"

namespace pc {

namespace {

int FdOf(StandardStream stream) {
  return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

void WriteAll(int fd, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = write(fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads it: the line is lost, the program goes on
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  return isatty(FdOf(stream)) == 1;
}

void WritePlainLine(StandardStream stream, std::string_view cp437_text,
                    std::string_view host_text) {
  // One write for the whole line where it fits, so that lines of two
  // programs on one stream do not interleave within a line.
  char line[1024];
  std::size_t length = 0;
  const int fd = FdOf(stream);
  const auto put = [&](const char* bytes, std::size_t n) {
    if (length + n > sizeof line) {
      WriteAll(fd, line, length);
      length = 0;
    }
    for (std::size_t i = 0; i < n; ++i) line[length++] = bytes[i];
  };
  for (char ch : cp437_text) {
    const auto byte = static_cast<unsigned char>(ch);
    char glyph[3];
    put(glyph, EncodeUtf8(byte < 0x80 ? byte : kCp437ToUnicode[byte], glyph));
  }
  for (char ch : host_text) put(&ch, 1);
  put("\n", 1);
  WriteAll(fd, line, length);
}

}  // namespace pc
