// The door's binary under the faults of a hostile world: the caller hanging
// up at random points of a session on every kind of line, floods, a caller
// who stops reading, signals at random points, and things that are no files
// in place of each board file. Every trial asserts the exit code, the end
// within a second of the fault, no process of the door's left, the sysop's
// terminal modes as they were, and the board's files unchanged.
//
// Random trials print their seed; DORVANE_FAULT_SEED=N replays them, and
// DORVANE_FAULT_TRIALS=N sets how many run (default 2 a line kind).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_fixture.h"
#include "support/loopback.h"
#include "support/process.h"

namespace {

using testing_support::ConnectTo;
using testing_support::FreePort;
using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the caller has seen when the door waits for a key: the home screen's
// last entry, a list's key prompt, the caller list's page prompt.
constexpr std::string_view kHome = "Zeq-Dorvane beenden";
constexpr std::string_view kAnyKey =
    "dr\x81"
    "cke irgendeine Taste";
constexpr std::string_view kPage = "ESC f\x81r Ende";

constexpr int kFaultToEndMs = 1000;  // the door is gone at most this long after a fault

// Built with the address and undefined-behaviour sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::uint64_t Seed() {
  const char* given = std::getenv("DORVANE_FAULT_SEED");
  if (given != nullptr && *given != '\0') return std::strtoull(given, nullptr, 10);
  return std::random_device{}();
}

int Trials() {
  const char* given = std::getenv("DORVANE_FAULT_TRIALS");
  const int trials = given != nullptr ? std::atoi(given) : 0;
  return trials > 0 ? trials : 2;
}

enum class LineKind { kFd, kTelnet, kListen, kStdioPipe, kStdioPty };

struct LineOf {
  const char* name;
  LineKind kind;
};
constexpr LineOf kLines[] = {
    {"fd:", LineKind::kFd},
    {"telnet:", LineKind::kTelnet},
    {"listen:", LineKind::kListen},
    {"stdio on pipes", LineKind::kStdioPipe},
    {"stdio on a pseudo-terminal", LineKind::kStdioPty},
};

bool IsTelnet(LineKind kind) {
  return kind == LineKind::kTelnet || kind == LineKind::kListen;
}

// One run of the door with a caller on a line of the given kind, in a
// session of its own. The sysop's screen is a pseudo-terminal (except with
// stdio, where the door draws none); the test reads it and the caller's end
// all along, so the door never waits on a reader that is not there.
class DoorUnderFault {
 public:
  // stderr_fd: the door's standard error, in place of a pipe the test reads.
  DoorUnderFault(LineKind kind, const std::string& ra,
                 const std::vector<std::string>& settings = {}, int stderr_fd = -1)
      : kind_(kind) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&sysop_, &sysop_slave_, nullptr, nullptr, &size) != 0) return;
    fcntl(sysop_, F_SETFD, FD_CLOEXEC);
    fcntl(sysop_slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(sysop_slave_, &sysop_before_);
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;

    std::string line;
    int door_in = sysop_slave_, door_out = sysop_slave_, keep = -1;
    switch (kind) {
      case LineKind::kFd:
      case LineKind::kTelnet: {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        caller_in_ = caller_out_ = ends[0];
        keep = ends[1];
        line = (kind == LineKind::kFd ? "fd:" : "telnet:") + std::to_string(keep);
        break;
      }
      case LineKind::kListen:
        port_ = FreePort();
        line = "listen:127.0.0.1:" + std::to_string(port_);
        break;
      case LineKind::kStdioPipe: {
        int in[2], out[2];
        pipe2(in, O_CLOEXEC);
        pipe2(out, O_CLOEXEC);
        door_in = in[0];
        door_out = out[1];
        caller_out_ = in[1];
        caller_in_ = out[0];
        line = "stdio";
        break;
      }
      case LineKind::kStdioPty: {
        int slave = -1;
        openpty(&caller_pty_, &slave, nullptr, nullptr, &size);
        fcntl(caller_pty_, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave, &caller_pty_before_);
        caller_in_ = caller_out_ = caller_pty_;
        door_in = door_out = slave;
        line = "stdio";
        break;
      }
    }
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "RA=" + ra,
                                    "DORVANE_LINE=" + line};
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "dorvane", port[] = "1", rate[] = "38400";
    char* argv[] = {name, port, rate, nullptr};

    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(door_in, 0);
      dup2(door_out, 1);
      dup2(stderr_fd >= 0 ? stderr_fd : err[1], 2);
      if (keep >= 0) fcntl(keep, F_SETFD, 0);
      execve(DORVANE_BINARY, argv, envp.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
    if (keep >= 0) close(keep);
    if (kind == LineKind::kStdioPipe) {
      close(door_in);
      close(door_out);
    }
    if (kind == LineKind::kStdioPty) close(door_in);
    pidfd_ = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
    if (kind == LineKind::kListen) caller_in_ = caller_out_ = ConnectTo(port_, 3000);
    for (int fd : {caller_in_, caller_out_, sysop_, err_})
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ~DoorUnderFault() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    HangUp();
    for (int fd : {sysop_, sysop_slave_, err_, pidfd_})
      if (fd >= 0) close(fd);
  }
  DoorUnderFault(const DoorUnderFault&) = delete;
  DoorUnderFault& operator=(const DoorUnderFault&) = delete;

  bool started() const { return pid_ > 0 && pidfd_ >= 0 && caller_in_ >= 0; }
  pid_t pid() const { return pid_; }
  LineKind kind() const { return kind_; }

  // Sends the caller's bytes, reading the caller's screens meanwhile as a
  // client does, for at most max_ms; a caller who has stopped reading sends
  // only what the line takes without waiting.
  void Send(std::string_view bytes, bool reading = true, int max_ms = 5000) {
    const Clock::time_point start = Clock::now();
    while (!bytes.empty() && caller_out_ >= 0 && !exited_ && MsSince(start) < max_ms) {
      const ssize_t n = write(caller_out_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
      if (!reading) return;
      ReadFor(5);
    }
  }

  // Reads until the caller has received text since the mark, or at least
  // bytes more than at the mark; false when the time is up or the door has
  // gone first. The sysop's terminal is read meanwhile.
  bool Await(std::string_view text, int timeout_ms) {
    return Pump([&] { return received.find(text, mark_) != std::string::npos; }, timeout_ms);
  }
  bool AwaitBytes(std::size_t bytes, int timeout_ms) {
    return Pump([&] { return received.size() >= mark_ + bytes; }, timeout_ms);
  }
  // Whichever comes first.
  bool AwaitBytesOr(std::size_t bytes, std::string_view text, int timeout_ms) {
    return Pump(
        [&] {
          return received.size() >= mark_ + bytes ||
                 received.find(text, mark_) != std::string::npos;
        },
        timeout_ms);
  }
  void Mark() { mark_ = received.size(); }
  // The caller reads nothing more from here on, whatever the test waits for.
  void StopReading() { reading_ = false; }
  // Reads what comes for ms milliseconds.
  void ReadFor(int ms) {
    Pump([] { return false; }, ms);
  }

  // The caller goes: the socket closed, the pipe's writer closed, the
  // pseudo-terminal's master closed.
  void HangUp() {
    if (caller_in_ >= 0) close(caller_in_);
    if (caller_out_ >= 0 && caller_out_ != caller_in_) close(caller_out_);
    caller_in_ = caller_out_ = -1;
    caller_pty_ = -1;
  }

  // The exit code (128 + n for a signal), or -1 while it still runs after
  // timeout_ms. The terminals are read meanwhile.
  int WaitForExit(int timeout_ms) {
    ReadFor(timeout_ms);
    return exited_ ? code_ : -1;
  }

  // The sysop's terminal, and a caller's pseudo-terminal while it is there,
  // have their modes as before the run.
  ::testing::AssertionResult ModesAsBefore() const {
    termios now{};
    tcgetattr(sysop_slave_, &now);
    if (!SameModes(now, sysop_before_)) return ::testing::AssertionFailure() << "sysop's terminal";
    if (caller_pty_ >= 0) {
      tcgetattr(caller_pty_, &now);
      if (!SameModes(now, caller_pty_before_))
        return ::testing::AssertionFailure() << "the caller's pseudo-terminal";
    }
    return ::testing::AssertionSuccess();
  }

  // No process of the door's session is left.
  bool NothingLeft() const { return kill(-pid_, 0) != 0 && errno == ESRCH; }

  std::string received;  // what the caller got
  std::string errors;    // standard error

 private:
  static bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
  }

  template <typename Ready>
  bool Pump(Ready ready, int timeout_ms) {
    const Clock::time_point start = Clock::now();
    while (!ready()) {
      if (exited_) return false;
      const int left = timeout_ms - MsSince(start);
      if (left <= 0) return false;
      pollfd fds[4] = {{pidfd_, POLLIN, 0},
                       {reading_ ? caller_in_ : -1, POLLIN, 0},
                       {sysop_, POLLIN, 0},
                       {err_, POLLIN, 0}};
      if (poll(fds, 4, std::min(left, 50)) < 0) continue;
      char buffer[65536];
      if (caller_in_ >= 0 && reading_ && (fds[1].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = read(caller_in_, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      }
      if (fds[2].revents & POLLIN) (void)!read(sysop_, buffer, sizeof buffer);
      if (fds[3].revents & POLLIN) {
        const ssize_t n = read(err_, buffer, sizeof buffer);
        if (n > 0) errors.append(buffer, static_cast<std::size_t>(n));
      }
      if (fds[0].revents & POLLIN) {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return true;
  }

  LineKind kind_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int sysop_ = -1;
  int sysop_slave_ = -1;
  termios sysop_before_{};
  int caller_pty_ = -1;
  termios caller_pty_before_{};
  int caller_in_ = -1;
  int caller_out_ = -1;
  int err_ = -1;
  std::uint16_t port_ = 0;
  std::size_t mark_ = 0;
  bool reading_ = true;
  bool exited_ = false;
  int code_ = -1;
};

// Where in a session the fault comes.
enum class Point { kAtTheHomeScreen, kWhileDrawing, kInAWait, kInTheFarewell, kInATelnetCommand };
constexpr const char* PointName(Point point) {
  switch (point) {
    case Point::kAtTheHomeScreen:
      return "at the home screen";
    case Point::kWhileDrawing:
      return "while a list is drawn";
    case Point::kInAWait:
      return "at a list's key prompt";
    case Point::kInTheFarewell:
      return "in the farewell";
    case Point::kInATelnetCommand:
      return "inside a telnet command";
  }
  return "?";
}

// Takes the session to the point: keys from the caller, and for a list a
// random way into it; the caller's screens are awaited, never the clock.
// False when the door did not get there.
bool GoTo(DoorUnderFault& door, Point point, std::mt19937_64& random) {
  if (!door.Await(kHome, 5000)) return false;
  const int entry = static_cast<int>(random() % 3);  // the list: 0, 1 or 2 down from the first
  switch (point) {
    case Point::kAtTheHomeScreen:
      return true;
    case Point::kWhileDrawing:
      door.Mark();
      door.Send(std::string(static_cast<std::size_t>(entry), '2') + "\r");
      // Somewhere in the list's screen, or at its prompt when it is shorter.
      return door.AwaitBytesOr(1 + random() % 3000, entry == 2 ? kPage : kAnyKey, 5000);
    case Point::kInAWait:
      door.Mark();
      door.Send(std::string(static_cast<std::size_t>(entry), '2') + "\r");
      return door.Await(entry == 2 ? kPage : kAnyKey, 5000);
    case Point::kInTheFarewell:
      door.Mark();
      door.Send("8\r");  // up from the first entry to the last, and Enter
      // The marquee sends about 6,000 bytes over 7.6 s.
      return door.AwaitBytes(1 + random() % 5000, 10000);
    case Point::kInATelnetCommand:
      door.Send("\xFF\xFA\x18");  // IAC SB TERMINAL-TYPE, never ended
      return true;
  }
  return false;
}

class DoorFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.WriteConfig(board.path());
    std::vector<testing_support::CallFields> calls;
    for (int n = 1; n <= 20; ++n)
      calls.push_back({.line = 1,
                       .handle = "Anrufer " + std::to_string(n),
                       .location = "Stadt",
                       .baud = 38400,
                       .calls = n,
                       .log_on = "10:00",
                       .log_off = "10:30"});
    board.WriteLastCalls(calls);
    std::vector<testing_support::UserFields> users;
    for (int n = 1; n <= 40; ++n)
      users.push_back({.name = "Name " + std::to_string(n),
                       .location = "Ort",
                       .handle = "User " + std::to_string(n),
                       .calls = n * 7 % 50});
    board.WriteUsers(users);
    before = board.Take();
    seed = Seed();
    random.seed(seed);
  }
  void TearDown() override {
    EXPECT_EQ(board.Take(), before) << "a run changed a board file";
    std::printf("[ seed %llu: %d trials, %d held ]\n", static_cast<unsigned long long>(seed),
                trials, held);
  }

  // What every trial asserts after its fault.
  void ExpectEndAfterFault(DoorUnderFault& door, int exit_code) {
    const Clock::time_point fault = Clock::now();
    const int code = door.WaitForExit(3000);
    const int took_ms = MsSince(fault);
    ++trials;
    const bool ok =
        code == exit_code && took_ms <= kFaultToEndMs && door.NothingLeft() && door.ModesAsBefore();
    EXPECT_EQ(code, exit_code);
    EXPECT_LE(took_ms, kFaultToEndMs);
    EXPECT_TRUE(door.NothingLeft());
    EXPECT_TRUE(door.ModesAsBefore());
    if (ok) ++held;
  }

  testing_support::BoardFixture board;
  testing_support::BoardFixture::Snapshot before;
  std::uint64_t seed = 0;
  std::mt19937_64 random;
  int trials = 0;
  int held = 0;
};

TEST_F(DoorFaultTest, TheCallerHangsUpAtRandomPointsOnEveryLine) {
  for (int trial = 0; trial < Trials(); ++trial) {
    for (const LineOf& line : kLines) {
      Point point = static_cast<Point>(random() % 4);
      if (IsTelnet(line.kind) && random() % 4 == 0) point = Point::kInATelnetCommand;
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", trial " << trial << ": " << line.name
                                      << ", " << PointName(point));
      DoorUnderFault door(line.kind, board.path());
      ASSERT_TRUE(door.started());
      ASSERT_TRUE(GoTo(door, point, random));
      door.HangUp();
      ExpectEndAfterFault(door, 0);
    }
  }
}

TEST_F(DoorFaultTest, SignalsAtRandomPointsEndTheDoorWithTheirCodes) {
  struct Ending {
    int signal_number;
    int exit_code;
  };
  const Ending endings[] = {
      {SIGHUP, 0},  // the BBS's word that the caller has gone
      {SIGTERM, 128 + SIGTERM},
      {SIGQUIT, 128 + SIGQUIT},
      {SIGUSR1, 128 + SIGUSR1},
      {SIGALRM, 128 + SIGALRM},
  };
  for (int trial = 0; trial < Trials(); ++trial) {
    for (const LineOf& line : kLines) {
      const Ending& ending = endings[random() % std::size(endings)];
      const Point point = static_cast<Point>(random() % 4);
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << ", trial " << trial << ": " << line.name << ", "
                   << strsignal(ending.signal_number) << " " << PointName(point));
      DoorUnderFault door(line.kind, board.path());
      ASSERT_TRUE(door.started());
      ASSERT_TRUE(GoTo(door, point, random));
      kill(door.pid(), ending.signal_number);
      ExpectEndAfterFault(door, ending.exit_code);
    }
  }
}

TEST_F(DoorFaultTest, FloodsAndACallerWhoStopsReadingStillEndAtOnce) {
  struct Case {
    const char* name;
    std::string flood;  // sent at the home screen
    bool stop_reading;  // the caller reads nothing more after the home screen
    int signal_number;  // the fault: this signal, or 0 for a hang-up
    int exit_code;
  };
  const Case cases[] = {
      {"a megabyte of Enter, then a hang-up", std::string(1 << 20, '\r'), false, 0, 0},
      {"a megabyte of noise, then a hang-up", "", false, 0, 0},
      {"a caller who stops reading, then a hang-up", std::string(400, '\r'), true, 0, 0},
      {"a caller who stops reading, then SIGTERM", std::string(400, '\r'), true, SIGTERM,
       128 + SIGTERM},
  };
  for (const Case& c : cases) {
    for (const LineOf& line : kLines) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << c.name << ", " << line.name);
      std::string flood = c.flood;
      if (flood.empty())
        for (int i = 0; i < (1 << 20); ++i) flood += static_cast<char>(random() & 0xFF);
      DoorUnderFault door(line.kind, board.path());
      ASSERT_TRUE(door.started());
      ASSERT_TRUE(door.Await(kHome, 5000));
      if (c.stop_reading) {
        // Each Enter opens a list or leaves one: far more than the line holds.
        door.Send(flood, false);
        poll(nullptr, 0, 300);
      } else {
        // As much of it as the door takes in a second: far more than its
        // buffers hold, so the fault finds input queued.
        door.Send(flood, true, 1000);
      }
      if (c.signal_number != 0)
        kill(door.pid(), c.signal_number);
      else
        door.HangUp();
      ExpectEndAfterFault(door, c.exit_code);
    }
  }
}

// With an idle limit, a caller who takes no bytes for that long while the
// door waits to send is as gone as one who hung up: the door ends with 0
// within a second of the limit, whatever the line.
TEST_F(DoorFaultTest, ACallerWhoStopsReadingIsDroppedAfterTheIdleLimit) {
  constexpr int kLimitS = 2;
  for (const LineOf& line : kLines) {
    SCOPED_TRACE(line.name);
    DoorUnderFault door(line.kind, board.path(), {"DORVANE_IDLE_S=" + std::to_string(kLimitS)});
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.Await(kHome, 5000));
    // Each Enter opens a list or leaves one: far more than the line holds,
    // loopback TCP's megabytes of buffers included.
    door.StopReading();
    door.Send(std::string(4000, '\r'), false);
    EXPECT_EQ(door.WaitForExit(kLimitS * 1000 - 300), -1) << "not before the limit";
    // The limit counts from when the line last took a byte: the kernel's
    // buffers take the first megabytes before the door meets a full line.
    door.WaitForExit(3000);
    ExpectEndAfterFault(door, 0);
  }
}

// A user whose handle carries escape sequences (set the window title, write
// the caller's clipboard) and a bell: whatever the caller's charset, no
// control byte of it reaches the caller's terminal; a UTF-8 caller sees the
// controls' glyphs, a CP437 caller question marks.
TEST_F(DoorFaultTest, ControlBytesInABoardsTextsNeverReachTheCaller) {
  board.WriteUsers({{.name = "Real",
                     .location = "Ort\x07",
                     .handle = "\x1b]0;PWN\x07\x1b]52;c;QQ==\x07",
                     .calls = 3}});
  before = board.Take();
  struct Case {
    const char* charset;
    std::string shown;  // the handle as the caller receives it
  };
  const Case cases[] = {
      {"cp437", "?]0;PWN??]52;c;QQ==?"},
      {"utf-8", "\xE2\x86\x90]0;PWN\xE2\x80\xA2\xE2\x86\x90]52;c;QQ==\xE2\x80\xA2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    DoorUnderFault door(LineKind::kFd, board.path(),
                        {std::string("DORVANE_CALLER_CHARSET=") + c.charset});
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.Await(kHome, 5000));
    door.Mark();
    door.Send("2\r");  // the top callers, then the caller list
    ASSERT_TRUE(door.Await("Taste<", 5000));
    door.Send(" 2\r");  // back, one down to the caller list
    ASSERT_TRUE(door.Await("ESC f", 5000));
    EXPECT_EQ(door.received.find("\x1b]"), std::string::npos);
    EXPECT_EQ(door.received.find('\x07'), std::string::npos);
    std::size_t shown = 0;
    for (std::size_t at = door.received.find(c.shown); at != std::string::npos;
         at = door.received.find(c.shown, at + 1))
      ++shown;
    EXPECT_EQ(shown, 2u) << "in both user lists";
    door.HangUp();
    ExpectEndAfterFault(door, 0);
  }
}

// A long scan of USERS.BBS (a sparse file of 600 MB, which takes the door
// seconds to read): a signal or a hang-up that comes while it reads is acted
// on between two blocks, with the code it has at any other moment.
TEST_F(DoorFaultTest, SignalsAndHangUpsDuringALongScanActAtOnce) {
  testing_support::BoardFixture big;
  big.WriteConfig(big.path());
  big.WriteLastCalls({});
  ASSERT_EQ(truncate(big.WriteUsers({}).c_str(), 1016LL * 600000), 0);
  struct Case {
    const char* name;
    int signal_number;  // 0: the caller hangs up
    int exit_code;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 0},
      {"a hang-up", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorUnderFault door(LineKind::kFd, big.path());
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.Await(kHome, 5000));
    door.Mark();
    door.Send("2\r");  // the top callers
    ASSERT_TRUE(door.Await(">Bitte warten<", 5000));
    door.ReadFor(200);
    ASSERT_EQ(door.WaitForExit(0), -1) << "still reading";
    if (c.signal_number != 0)
      kill(door.pid(), c.signal_number);
    else
      door.HangUp();
    ExpectEndAfterFault(door, c.exit_code);
  }
}

// A line that is not what its form says, or one the sysop named that
// cannot be opened: the door ends with 1 and one line naming it and what is
// wrong, before it reads or writes anything there.
TEST_F(DoorFaultTest, ALineThatIsNoneOfItsFormEndsWithOneLine) {
  const int users = open(board.PathOf("USERS.BBS").c_str(), O_RDWR | O_CLOEXEC);
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const auto drop_file = [this](const char* name, int comm_type, int handle) {
    const std::string text = std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
                             "\r\n38400\r\nBBS\r\n1\r\nReal\r\nAlias\r\n10\r\n60\r\n1\r\n1\r\n";
    return board.Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  const int drop = open(drop_file("DROP1.SYS", 2, 0).c_str(), O_RDWR | O_CLOEXEC);
  struct Case {
    const char* name;
    std::string line;
    int keep_fd;
    int stdin_fd;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"fd: on USERS.BBS", "fd:" + std::to_string(users), users, -1, "is a regular file"},
      {"fd: on /dev/zero", "fd:" + std::to_string(zero), zero, -1,
       "is a device that is no terminal"},
      {"stdio on a board file", "stdio", -1, users, "descriptor 0 is a regular file"},
      {"a drop file whose telnet handle is a file", "door32:" + drop_file("DROP1.SYS", 2, drop),
       drop, -1, "line 2: descriptor " + std::to_string(drop) + " is a regular file, not a socket"},
      {"a drop file whose serial handle is a socket",
       "door32:" + drop_file("DROP2.SYS", 1, sockets[1]), sockets[1], -1,
       "is a socket, not a terminal"},
      {"tcp: with nobody listening", "tcp:127.0.0.1:" + std::to_string(FreePort()), -1, -1,
       "cannot be opened: Connection refused"},
      {"serial: on /dev/null", "serial:/dev/null", -1, -1, "cannot be opened: it is no terminal"},
  };
  before = board.Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start = Clock::now();
    testing_support::Process door(
        {DORVANE_BINARY, "1", "38400"}, {"RA=" + board.path(), "DORVANE_LINE=" + c.line},
        testing_support::ProcessOptions{.keep_fd = c.keep_fd, .stdin_fd = c.stdin_fd});
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 1);
    EXPECT_LE(MsSince(start), kFaultToEndMs);
    EXPECT_EQ(door.stdout_text, "");
    EXPECT_NE(door.stderr_text.find(c.said), std::string::npos) << door.stderr_text;
    EXPECT_EQ(door.stderr_text.find('\n'), door.stderr_text.size() - 1) << "one line";
  }
  for (int fd : {users, zero, sockets[0], sockets[1], drop}) close(fd);
  EXPECT_EQ(board.Take(), before) << "USERS.BBS and the drop files are as they were";
  std::filesystem::remove(board.PathOf("DROP1.SYS"));
  std::filesystem::remove(board.PathOf("DROP2.SYS"));
  before = board.Take();
}

// Paths longer than a text holds (255 bytes), or than the host takes: cut,
// they would name another file (a shorter name, another board's directory).
// The door ends with 3, path not found, says the path is too long, and
// opens nothing under a cut name.
TEST_F(DoorFaultTest, APathThatDoesNotFitEndsWithThreeAndOpensNothing) {
  // A directory whose path is exactly `length` bytes, made of parts of at
  // most 200 bytes each (what a file system takes for one name).
  const auto directory_of_length = [](const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
      const std::size_t part = std::min<std::size_t>(200, length - path.size() - 1);
      path += "/" + std::string(std::max<std::size_t>(part, 1), 'd');
    }
    std::filesystem::create_directories(path);
    return path;
  };
  // A board in a directory of 250 bytes: "\lastcall.bbs" makes 263, which
  // a cut text would read as ".../lastcall.bb".
  const std::string long_dir = directory_of_length(board.path(), 250);
  // Another board whose directory is 255 bytes long.
  testing_support::BoardFixture other;
  const std::string other_dir = directory_of_length(other.path(), 255);
  const std::string other_sub = other_dir.substr(other.path().size() + 1);
  other.WriteConfig(other_dir, other_sub + "/CONFIG.RA");
  other.WriteLastCalls({}, other_sub + "/LASTCALL.BBS");
  other.WriteUsers({}, other_sub + "/USERS.BBS");
  const std::string at_255 = directory_of_length(board.path(), 255);
  std::filesystem::copy(board.PathOf("CONFIG.RA"), long_dir + "/config.ra");
  std::filesystem::copy(board.PathOf("LASTCALL.BBS"), long_dir + "/lastcall.bb");
  // 468 bytes whose first 255 name the other board's directory.
  const std::string other_then_more = other_dir + "/" + std::string(212, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"RA of 250 bytes", {"RA=" + long_dir}},
      {"RA of 255 bytes", {"RA=" + at_255}},
      {"RA of 4000 bytes to no directory", {"RA=/" + std::string(3999, 'r')}},
      {"RA of 468 bytes starting with another board", {"RA=" + other_then_more}},
      {"a drive's directory longer than the host takes",
       {"RA=C:\\RA", "DORVANE_DRIVE_C=/" + std::string(4095, 'c')}},
  };
  const auto other_before = other.Take();
  before = board.Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("DORVANE_LINE=none");
    testing_support::Process door({DORVANE_BINARY, "1", "38400"}, env);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 3);
    EXPECT_NE(door.stderr_text.find("Runtime error 003: path too long"), std::string::npos)
        << door.stderr_text;
  }
  EXPECT_EQ(other.Take(), other_before);
  std::filesystem::remove_all(long_dir.substr(0, board.path().size() + 202));
  before = board.Take();
}

// Started without the usual descriptors: with room for no signal pipe, the
// door says so and ends (it would hear no signal); with room for no board
// file, DOS's "too many open files"; with its standard streams closed, they
// are /dev/null before anything else opens, so no line, file or pipe of the
// door's becomes one of them.
TEST_F(DoorFaultTest, StartedWithoutTheUsualDescriptorsTheDoorMakesItsOwnGround) {
  struct Case {
    const char* name;
    const char* shell;  // run before the door, in the shell that starts it
    std::string line;
    int exit_code;
    const char* said;
  };
  const Case cases[] = {
      {"four descriptors at most", "ulimit -n 4", "none", 1, "signals cannot be handled"},
      {"five descriptors at most", "ulimit -n 5", "none", 4,
       "Runtime error 004: too many open files"},
      {"standard input and output closed, the caller on them", "exec 0<&- 1>&-", "stdio", 1,
       "descriptor 0 is a device that is no terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sanitizers' runtime opens descriptors of its own before the
    // program runs: under a limit of four or five it cannot start.
    if (kSanitized && std::string_view(c.shell).starts_with("ulimit")) continue;
    const Clock::time_point start = Clock::now();
    testing_support::Process door({"/bin/sh", "-c", std::string(c.shell) + "; exec \"$0\" \"$@\"",
                                   DORVANE_BINARY, "1", "38400"},
                                  {"RA=" + board.path(), "DORVANE_LINE=" + c.line});
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), c.exit_code);
    EXPECT_LE(MsSince(start), kFaultToEndMs);
    EXPECT_NE(door.stderr_text.find(c.said), std::string::npos) << door.stderr_text;
  }
}

// A FIFO, a socket, a directory or a device where a board file should be:
// the door ends with 5 as it reaches for it (USERS.BBS only when a list
// reads it); for EXITINFO.BBS it knows no caller's data and runs on.
TEST_F(DoorFaultTest, NoFileInPlaceOfEachBoardFileIsAccessDenied) {
  enum class Thing { kFifo, kSocket, kDirectory, kDevice };
  struct File {
    const char* name;
    bool read_by_a_list;
    bool stops_the_door;
  };
  const File files[] = {
      {"CONFIG.RA", false, true},
      {"LASTCALL.BBS", false, true},
      {"USERS.BBS", true, true},
      {"EXITINFO.BBS", false, false},
  };
  const std::pair<Thing, const char*> things[] = {
      {Thing::kFifo, "a FIFO"},
      {Thing::kSocket, "a socket"},
      {Thing::kDirectory, "a directory"},
      {Thing::kDevice, "a device"},
  };
  board.WriteExitInfo({.baud = 38400, .user = {.name = "Anrufer", .handle = "Anrufer"}});
  before = board.Take();
  for (const File& file : files) {
    for (const auto& [thing, thing_name] : things) {
      SCOPED_TRACE(testing::Message() << thing_name << " as " << file.name);
      const std::string path = board.PathOf(file.name);
      const std::string saved = path + ".saved";
      ASSERT_EQ(rename(path.c_str(), saved.c_str()), 0);
      int listening = -1;
      switch (thing) {
        case Thing::kFifo:
          ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
          break;
        case Thing::kSocket: {
          listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_un address{};
          address.sun_family = AF_UNIX;
          ASSERT_LT(path.size(), sizeof address.sun_path);
          path.copy(address.sun_path, path.size());
          ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
          listen(listening, 1);
          break;
        }
        case Thing::kDirectory:
          ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
          break;
        case Thing::kDevice:
          ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
          break;
      }
      {
        DoorUnderFault door(LineKind::kFd, board.path());
        ASSERT_TRUE(door.started());
        if (!file.stops_the_door || file.read_by_a_list) {
          ASSERT_TRUE(door.Await(kHome, 5000));
          if (file.read_by_a_list) door.Send("2\r");  // the top callers read USERS.BBS
          if (!file.stops_the_door) door.HangUp();
        }
        ExpectEndAfterFault(door, file.stops_the_door ? 5 : 0);
        if (file.stops_the_door) {
          EXPECT_NE(door.errors.find("Runtime error 005"), std::string::npos) << door.errors;
        }
      }
      if (listening >= 0) close(listening);
      if (thing == Thing::kDirectory)
        rmdir(path.c_str());
      else
        unlink(path.c_str());
      ASSERT_EQ(rename(saved.c_str(), path.c_str()), 0);
    }
  }
}

// CONFIG.RA's user base naming no folder, with a window title, a write to
// the clipboard and C1 controls in it: the door ends with 3 at the top
// callers, and standard error (a board's log) gets the path escaped, the
// DOS path as its CP437 glyphs and the host path byte by byte, never a
// control.
TEST_F(DoorFaultTest, ABoardsBytesReachStandardErrorEscaped) {
  board.WriteConfig("/nonexistent/\x1b]0;PWN\x07\x1b]52;c;QQ==\x07\x9b\x9d");
  before = board.Take();
  DoorUnderFault door(LineKind::kFd, board.path());
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.Await(kHome, 5000));
  door.Send("2\r");
  ExpectEndAfterFault(door, 3);
  const std::string escaped = "/nonexistent/\\x1B]0;PWN\\x07\\x1B]52;c;QQ==\\x07";
  EXPECT_EQ(door.errors, "Runtime error 003: path not found (" + escaped +
                             "\xC2\xA2\xC2\xA5\\users.bbs, tried as " + escaped +
                             "\\x9B\\x9D/users.bbs)\n");
  for (const char* control : {"\x1b", "\x07", "\x9b", "\x9d", "\xc2\x9b", "\xc2\x9d"})
    EXPECT_EQ(door.errors.find(control), std::string::npos);
}

// Fills a pipe or FIFO to its last byte through fd.
void FillUp(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) > 0) {
  }
}

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A session log nobody takes: a FIFO with no reader (the door cannot open
// it, says so and serves the caller), a FIFO whose reader reads nothing and
// standard error a pipe that nobody reads (the line is dropped): the door
// serves the caller and a SIGTERM ends it at once with 143, and a line that
// could not go is said once where a line can go.
TEST_F(DoorFaultTest, ALogNobodyTakesNeverHoldsTheDoor) {
  const std::string fifo = board.PathOf("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  before = board.Take();
  struct Case {
    const char* name;
    bool reader;       // the FIFO has a reader, who reads nothing
    bool to_stderr;    // DORVANE_LOG=-, standard error a full pipe
    const char* said;  // on standard error, once
  };
  const Case cases[] = {
      {"a FIFO nobody reads", false, false,
       "the log cannot be opened (a FIFO that nobody reads); the door runs without one"},
      {"a FIFO whose reader stopped", true, false,
       "the session's line was dropped: the log took nothing for 250 ms"},
      {"standard error a full pipe", false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reader = -1;
    if (c.reader) {
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      FillUp(writer);
      close(writer);
    }
    int full[2] = {-1, -1};
    if (c.to_stderr) {
      ASSERT_EQ(pipe2(full, O_CLOEXEC), 0);
      FillUp(full[1]);
      fcntl(full[1], F_SETFL, 0);
    }
    DoorUnderFault door(LineKind::kFd, board.path(),
                        {"DORVANE_LOG=" + (c.to_stderr ? std::string("-") : fifo)}, full[1]);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.Await(kHome, 5000)) << "the caller is served";
    kill(door.pid(), SIGTERM);
    ExpectEndAfterFault(door, 128 + SIGTERM);
    if (c.said != nullptr) {
      EXPECT_EQ(Count(door.errors, c.said), 1) << door.errors;
      EXPECT_EQ(Count(door.errors, "\n"), 1) << door.errors;
    }
    for (int fd : {reader, full[0], full[1]})
      if (fd >= 0) close(fd);
  }
}

// A log file on a full disk (a small tmpfs, where this test may mount one)
// and one at the file size limit (RLIMIT_FSIZE): the door ends as ever, and
// the line it could not write whole is said once; the piece that went in
// ends at a line end, or the next door's line begins with one, and no line
// runs on from it.
TEST_F(DoorFaultTest, ALogOnAFullDiskLosesALineWholeAndSaysSo) {
  const std::string mount_point = board.PathOf("small");
  std::filesystem::create_directories(mount_point);
  const bool mounted = mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") == 0;
  struct Case {
    const char* name;
    bool full_disk;
    const char* said;
  };
  const Case cases[] = {
      {"a full disk", true, "(No space left on device)"},
      {"the file size limit", false, "(File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.full_disk && !mounted) {
      std::printf("[ skipped: no tmpfs could be mounted here (%s): the full disk is not tried ]\n",
                  std::strerror(errno));
      continue;
    }
    const std::string log = (c.full_disk ? mount_point : board.path()) + "/sessions.log";
    // A log with whole lines, then the disk full, or the size limit, but for
    // a few bytes.
    std::ofstream(log) << std::string(4000, 'w') << "\n";
    const std::string filler = mount_point + "/filler";
    if (c.full_disk) {
      std::ofstream fill(filler);
      for (int i = 0; i < 64 && fill; ++i) fill << std::string(4096, 'f') << std::flush;
    }
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (!c.full_disk) {
      const rlimit limit{4010, saved.rlim_max};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    {
      DoorUnderFault door(LineKind::kFd, board.path(), {"DORVANE_LOG=" + log});
      setrlimit(RLIMIT_FSIZE, &saved);
      ASSERT_TRUE(door.started());
      ASSERT_TRUE(door.Await(kHome, 5000));
      door.HangUp();
      ExpectEndAfterFault(door, 0);
      EXPECT_EQ(Count(door.errors, c.said), 1) << door.errors;
      EXPECT_EQ(Count(door.errors, "\n"), 1) << door.errors;
    }
    std::filesystem::remove(filler);
    DoorUnderFault next(LineKind::kFd, board.path(), {"DORVANE_LOG=" + log});
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.Await(kHome, 5000));
    next.HangUp();
    ExpectEndAfterFault(next, 0);
    EXPECT_EQ(next.errors, "");
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole lines before, the piece on a line of its own, the next
    // door's line whole.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u) << text.substr(4000);
    EXPECT_EQ(lines[0], std::string(4000, 'w'));
    EXPECT_EQ(lines[1].rfind("dorvane s", 0), 0u) << lines[1];
    EXPECT_FALSE(lines[1].ends_with(" end=hangup")) << "a piece: " << lines[1];
    EXPECT_EQ(lines[2].rfind("dorvane session start=", 0), 0u) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" end=hangup")) << lines[2];
    EXPECT_TRUE(text.ends_with("\n"));
    std::filesystem::remove(log);
  }
  if (mounted) umount(mount_point.c_str());
}

}  // namespace
