// Standard output or standard error read back: a pipe stands in for the
// descriptor while a test runs the code that writes to it.
#pragma once

#include <unistd.h>

#include <string>

namespace testing_support {

class StreamCapture {
 public:
  explicit StreamCapture(int fd) : fd_(fd) {
    if (pipe(pipe_) != 0) return;
    saved_ = dup(fd_);
    dup2(pipe_[1], fd_);
  }
  ~StreamCapture() { Finish(); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Puts the descriptor back and returns what was written meanwhile (the
  // pipe holds 64 KiB, far more than a test writes).
  std::string Finish() {
    if (saved_ < 0) return text_;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    close(pipe_[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0)
      text_.append(buffer, static_cast<std::size_t>(n));
    close(pipe_[0]);
    return text_;
  }

 private:
  int fd_;
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

}  // namespace testing_support
