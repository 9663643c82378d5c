// A caller who reads slowly is not idle: the door's binary with an idle
// limit shorter than the time its screens take to read, and a caller that
// reads at a modem's pace (240 bytes a second, 2400 baud; 30, 300 baud). The
// caller reads every screen to its end, and only then, once it stops, does
// the door wait out the limit and say goodbye. On pipes (stdio) the door
// sees each byte the caller takes; on a TCP socket with a small receive
// buffer it sees the bytes leave its own side, while the caller's system
// holds about a kilobyte it cannot see, so there the limit must be longer
// than reading that takes. The cases run side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/board_fixture.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The home screen's last menu entry, and the start of the farewell (rows 1
// to 23 cleared in white on black).
constexpr std::string_view kHomeScreenDrawn = "Zeq-Dorvane beenden";
constexpr std::string_view kFarewell = "\x1b[0;1;37;40m\x1b[1;1H\x1b[K";

struct Reading {
  std::string bytes;
  std::size_t farewell_at = std::string::npos;
  // The caller's last wait with everything read before more came: how long,
  // and after how many bytes.
  double waited_s = 0;
  std::size_t waited_at = 0;
  bool opened_a_list = false;
};

// Reads fd at bytes_per_s, a little every 50 ms, until the farewell's start
// has come (or the time is up). With keys_fd, once the home screen is read
// to its end, Enter opens the menu's first entry.
Reading ReadSlowly(int fd, double bytes_per_s, int keys_fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  Reading reading;
  const Clock::time_point start = Clock::now();
  const auto now_s = [start] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double allowed = 0;
  double starved_since = -1;  // when a read last found nothing, while it still does
  while (now_s() < 150) {
    poll(nullptr, 0, 50);
    allowed += bytes_per_s * 0.05;
    if (allowed < static_cast<double>(reading.bytes.size() + 1)) continue;
    char buffer[512];
    const std::size_t want =
        std::min(sizeof buffer, static_cast<std::size_t>(allowed) - reading.bytes.size());
    const ssize_t n = read(fd, buffer, want);
    if (n == 0) break;
    if (n < 0) {
      if (starved_since < 0) starved_since = now_s();
      if (keys_fd >= 0 && !reading.opened_a_list && now_s() - starved_since > 0.3 &&
          reading.bytes.find(kHomeScreenDrawn) != std::string::npos) {
        reading.opened_a_list = write(keys_fd, "\r", 1) == 1;
      }
      // What it could have read meanwhile is not made up: the pace holds.
      allowed = static_cast<double>(reading.bytes.size());
      continue;
    }
    if (starved_since >= 0) {
      reading.waited_s = now_s() - starved_since;
      reading.waited_at = reading.bytes.size();
      starved_since = -1;
    }
    reading.bytes.append(buffer, static_cast<std::size_t>(n));
    reading.farewell_at = reading.bytes.find(kFarewell);
    if (reading.farewell_at != std::string::npos) break;
  }
  return reading;
}

struct Case {
  const char* name;
  bool tcp;  // else stdio on two pipes
  double bytes_per_s;
  int limit_s;
  bool opens_a_list;
  double least_wait_s;  // after the caller has read everything
};

TEST(SlowCallerEndToEnd, AReadingCallerIsNotIdle) {
  testing_support::BoardFixture board;
  board.WriteConfig(board.path());
  std::vector<testing_support::CallFields> calls(15);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    calls[i].handle = "Caller " + std::to_string(i);
    calls[i].name = "Caller Number " + std::to_string(i);
    calls[i].location = "Somewhere far away " + std::to_string(i);
    calls[i].baud = 2400;
    calls[i].calls = static_cast<std::int32_t>(100 + i);
    calls[i].log_on = "10:00";
    calls[i].log_off = "10:30";
  }
  board.WriteLastCalls(calls);
  board.WriteUsers({});

  const Case cases[] = {
      {"stdio on pipes, 240 bytes a second, limit 3 s", false, 240, 3, false, 2.8},
      {"stdio on pipes, 30 bytes a second, limit 20 s", false, 30, 20, false, 19.8},
      // The caller's system holds some 1.1 KB the door cannot see: 4.8 s at
      // this pace. The last callers list after the home screen.
      {"TCP with a small receive buffer, 240 bytes a second, limit 6 s", true, 240, 6, true, 0.5},
  };
  std::vector<Reading> readings(std::size(cases));
  std::vector<int> exits(std::size(cases), -1);
  {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      callers.emplace_back([&, i] {
        const Case& c = cases[i];
        int caller = -1;  // what the caller reads
        int keys = -1;    // where its keys go
        int door_in = -1;
        int door_out = -1;
        std::vector<std::string> env = {"RA=" + board.path(),
                                        "DORVANE_IDLE_S=" + std::to_string(c.limit_s)};
        if (c.tcp) {
          const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          socklen_t length = sizeof address;
          bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
          listen(listener, 1);
          getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
          caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const int smallest = 1;  // the system makes it its least, a couple of KB
          setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
          connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address);
          door_in = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          close(listener);
          keys = caller;
          env.push_back("DORVANE_LINE=fd:" + std::to_string(door_in));
        } else {
          int screens[2], typed[2];
          if (pipe2(screens, O_CLOEXEC) != 0 || pipe2(typed, O_CLOEXEC) != 0) return;
          caller = screens[0];
          door_out = screens[1];
          door_in = typed[0];
          keys = typed[1];
          env.push_back("DORVANE_LINE=stdio");
        }
        testing_support::Process door(
            {DORVANE_BINARY, "1", "38400"}, env,
            testing_support::ProcessOptions{.keep_fd = c.tcp ? door_in : -1,
                                            .stdin_fd = c.tcp ? -1 : door_in,
                                            .stdout_fd = door_out});
        close(door_in);
        if (door_out >= 0) close(door_out);
        readings[i] = ReadSlowly(caller, c.bytes_per_s, c.opens_a_list ? keys : -1);
        // The caller hangs up: the door, in its farewell, ends at once.
        close(caller);
        if (keys != caller) close(keys);
        exits[i] = door.WaitForExit(10000);
      });
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Reading& r = readings[i];
    SCOPED_TRACE(c.name);
    const std::size_t home = r.bytes.find(kHomeScreenDrawn);
    ASSERT_NE(home, std::string::npos) << "no home screen";
    ASSERT_NE(r.farewell_at, std::string::npos) << "no farewell after " << r.bytes.size();
    EXPECT_EQ(r.opened_a_list, c.opens_a_list);
    // Every screen read to its end before the door decided: the farewell
    // (a colour and the cursor home before the clearing) came only after the
    // caller had waited, with everything read.
    EXPECT_LT(r.farewell_at - r.waited_at, 32u) << "the door said goodbye while the caller read";
    EXPECT_GE(r.waited_s, c.least_wait_s) << "the door said goodbye while the caller read";
    EXPECT_LE(r.waited_s, c.limit_s + 1.0) << "the caller, done reading, is let go in time";
    EXPECT_EQ(exits[i], 0);
  }
}

}  // namespace
