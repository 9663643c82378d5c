// Programs run as a board runs them, for the end-to-end tests: a process
// with the arguments, environment and descriptors given (optionally on a
// pseudo-terminal of its own), its standard output and error read while it
// runs, and the other end of a line, read until a text has come.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline int MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// How a Process is started.
struct ProcessOptions {
  int keep_fd = -1;     // a descriptor the process inherits as it is
  int stdin_fd = -1;    // -1: /dev/null (or the terminal with on_pty)
  int stdout_fd = -1;   // -1: a pipe read here (or the terminal)
  bool on_pty = false;  // a pseudo-terminal as controlling terminal,
  int pty_rows = 25;    // of this size
  int pty_columns = 80;
  bool inherit_env = false;  // the test's environment, not a clean one
};

class Process {
 public:
  // argv[0] is a path; env holds "NAME=value" entries beside PATH and TERM.
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const ProcessOptions& options = ProcessOptions{}) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(err, O_CLOEXEC) != 0) return;
    if (!options.on_pty && options.stdout_fd < 0 && pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> environment;
    if (options.inherit_env) {
      for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    } else {
      environment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TERM=xterm"};
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (std::string& a : args) arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);

    if (options.on_pty) {
      winsize size{};
      size.ws_row = static_cast<unsigned short>(options.pty_rows);
      size.ws_col = static_cast<unsigned short>(options.pty_columns);
      pid_ = forkpty(&pty_, nullptr, nullptr, &size);
    } else {
      pid_ = fork();
    }
    if (pid_ == 0) {
      if (!options.on_pty || options.stdin_fd >= 0) {
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
      }
      if (!options.on_pty || options.stdout_fd >= 0)
        dup2(options.stdout_fd >= 0 ? options.stdout_fd : out[1], 1);
      dup2(err[1], 2);
      // The process gets what the test gives it and nothing the test run
      // itself holds open: descriptors above 2 close, but the one kept.
      const int keep = options.keep_fd;
      if (keep > 2) {
        close_range(3, static_cast<unsigned>(keep) - 1, 0);
        close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
        fcntl(keep, F_SETFD, 0);
      } else {
        close_range(3, ~0u, 0);
      }
      execve(arg_pointers[0], arg_pointers.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
    if (out[1] >= 0) close(out[1]);
    out_ = out[0];
    if (pty_ >= 0) fcntl(pty_, F_SETFD, FD_CLOEXEC);
    pidfd_ = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidfd_, pty_})
      if (fd >= 0) close(fd);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t pid() const { return pid_; }
  // The master side of the pseudo-terminal (with on_pty).
  int pty() const { return pty_; }
  bool exited() const { return exited_; }

  // The exit code (128 + n for a signal), or -1 while it still runs after
  // timeout_ms. Standard output and error are read meanwhile.
  int WaitForExit(int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!exited_) {
      // One look at least, so that a wait of 0 still reads what has come.
      const int left = timeout_ms - MsSince(start);
      pollfd fds[3] = {{pidfd_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(fds, 3, left > 0 ? left : 0) < 0) continue;
      Drain(fds[1], out_, stdout_text);
      Drain(fds[2], err_, stderr_text);
      if (fds[0].revents & POLLIN) {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!exited_ && left <= 0) return -1;
    }
    for (;;) {
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (poll(fds, 2, 0) <= 0) break;
      if (!Drain(fds[0], out_, stdout_text) && !Drain(fds[1], err_, stderr_text)) break;
    }
    return code_;
  }

  std::string stdout_text;  // without on_pty or stdout_fd
  std::string stderr_text;

 private:
  static bool Drain(const pollfd& p, int fd, std::string& text) {
    if (fd < 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int pty_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// The far end of a line: a socket, a pipe or a pseudo-terminal's master.
class Peer {
 public:
  explicit Peer(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int fd() const { return fd_; }
  void Send(std::string_view bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }
  // Reads until text has arrived since the last Forget (true), the end of
  // input or the time is up (false). Everything read is kept in received.
  bool ReadUntil(std::string_view text, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (received.find(text, from_) == std::string::npos) {
      const int left = timeout_ms - MsSince(start);
      if (left <= 0 || ended) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) != 1) return false;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        return false;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until the other end closes; false when the time is up first.
  bool ReadToEnd(int timeout_ms) {
    ReadUntil(std::string_view("\x01\x02\x03never"), timeout_ms);
    return ended;
  }
  // The next ReadUntil looks only at what arrives from now on.
  void Forget() { from_ = received.size(); }
  void Close() {
    if (fd_ >= 0 && owned_) close(fd_);
    fd_ = -1;
  }

  std::string received;
  bool ended = false;

 private:
  int fd_;
  bool owned_;
  std::size_t from_ = 0;
};

}  // namespace testing_support
