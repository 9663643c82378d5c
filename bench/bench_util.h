// What the benchmarks share: the monotonic clock, medians, starting a program
// with its own environment on a pseudo-terminal, reading a descriptor with the
// time each byte arrived, a process's CPU time, and one row of the results.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

inline double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// A program started on a pseudo-terminal of 80x25, its sysop's screen.
struct Child {
  pid_t pid = -1;
  int pty = -1;  // the terminal's master side
};

// Starts argv with env added to this environment; keep_fd (if not -1) is
// passed on as descriptor 3. Standard input, output and error are the pty.
inline Child Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int keep_fd = -1) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  child.pid = forkpty(&child.pty, nullptr, nullptr, &size);
  if (child.pid < 0) Fail("forkpty: " + std::string(std::strerror(errno)));
  if (child.pid == 0) {
    for (const std::string& pair : env) putenv(const_cast<char*>(pair.c_str()));
    if (keep_fd == 3) {
      fcntl(3, F_SETFD, 0);
    } else if (keep_fd >= 0) {
      dup2(keep_fd, 3);  // the copy is kept open across exec
      close(keep_fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
  }
  return child;
}

// Reads a program's terminal for as long as it runs, so its drawing never
// blocks on a full terminal; what it drew is thrown away.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([fd] {
          char bytes[65536];
          for (;;) {
            const ssize_t got = read(fd, bytes, sizeof bytes);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            return;
          }
        }) {}
  ~Drain() { thread_.join(); }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

 private:
  std::thread thread_;
};

// Bytes read from a descriptor, and when the last of them arrived.
struct Received {
  std::string bytes;
  double last_ms = 0;
  bool ended = false;  // the other side closed
};

// Reads until count bytes have come (count 0: until quiet_ms pass without a
// byte), the other side closes, or limit_ms pass.
inline Received Read(int fd, std::size_t count, double quiet_ms, double limit_ms = 60'000) {
  Received got;
  const double start = NowMs();
  double last = start;
  for (;;) {
    if (count > 0 && got.bytes.size() >= count) return got;
    const double now = NowMs();
    const double until = std::min(start + limit_ms, count > 0 ? start + limit_ms : last + quiet_ms);
    if (now >= until) return got;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(until - now) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char bytes[65536];
    const std::size_t want =
        count > 0 ? std::min(sizeof bytes, count - got.bytes.size()) : sizeof bytes;
    const ssize_t r = read(fd, bytes, want);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      got.ended = true;
      return got;
    }
    last = NowMs();
    got.bytes.append(bytes, static_cast<std::size_t>(r));
    got.last_ms = last;
  }
}

inline void Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write: " + std::string(std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// CPU time of every thread of a running process, in ms, from the scheduler's
// nanosecond counts.
inline double ProcessCpuMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  double total_ns = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (f == nullptr) continue;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) == 1) total_ns += static_cast<double>(ns);
    std::fclose(f);
  }
  closedir(dir);
  return total_ns / 1e6;
}

// How a child ended and its peak resident memory.
struct Ended {
  int status = 0;
  long max_rss_kb = 0;
};
inline Ended Wait(pid_t pid) {
  Ended ended;
  rusage usage{};
  while (wait4(pid, &ended.status, 0, &usage) < 0 && errno == EINTR) {
  }
  ended.max_rss_kb = usage.ru_maxrss;
  return ended;
}

// The count kept by the allocation counter (alloc_counter.cpp) in its file.
inline long long Allocations(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long count = -1;
  if (pread(fd, &count, sizeof count, 0) != sizeof count) count = -1;
  close(fd);
  return count;
}

inline std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// One row of the results table, in Markdown, as the README shows it.
// The last column holds the instructions (callgrind, every thread) of the
// program and of the reference, where they were counted.
inline void Row(std::string_view figure, const std::string& value, const std::string& reference,
                const std::string& ratio, std::string_view target, bool holds,
                const std::string& instructions = "-") {
  std::printf("| %.*s | %s | %s | %s | %.*s | %s | %s |\n", static_cast<int>(figure.size()),
              figure.data(), value.c_str(), reference.c_str(), ratio.c_str(),
              static_cast<int>(target.size()), target.data(), holds ? "yes" : "**no**",
              instructions.c_str());
  std::fflush(stdout);
}

}  // namespace bench
