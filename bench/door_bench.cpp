// door_bench: the door's figures, each against a reference measured in the
// same run. The door runs as a BBS starts it, its caller on a socket (or a
// telnet client on loopback) and its sysop's screen on a pseudo-terminal.
//   door_bench <bin dir> <bench dir> <boards dir> <runs>
// The boards dir holds users-10k, users-100k, users-1m and calls-100k, as
// make_board --generate writes them. Prints rows of the results table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

using bench::Fixed;
using bench::NowMs;

struct Paths {
  std::string dorvane;
  std::string reader;
  std::string counter;
  std::string boards;
};
Paths g_paths;
int g_runs = 5;

constexpr double kQuietMs = 400;  // the door has finished a reply this long after its last byte

// A door on line: our end of the caller's line, the program and its screen.
struct Door {
  int caller = -1;
  bench::Child child;
  std::unique_ptr<bench::Drain> drain;
  std::string home;  // the home screen as the caller got it
};

std::vector<std::string> DoorEnv(const std::string& board, const std::string& line) {
  return {"RA=" + board, "DORVANE_LINE=" + line, "TERM=xterm"};
}

// Starts the door with its caller on a socket pair; the home screen is read.
Door StartDoor(const std::string& board, std::vector<std::string> env = {}) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) bench::Fail("socketpair");
  std::vector<std::string> all = DoorEnv(board, "fd:3");
  all.insert(all.end(), env.begin(), env.end());
  Door door;
  door.child = bench::Start({g_paths.dorvane, "1", "38400"}, all, ends[1]);
  close(ends[1]);
  door.caller = ends[0];
  door.drain = std::make_unique<bench::Drain>(door.child.pty);
  door.home = bench::Read(door.caller, 0, 1500).bytes;
  if (door.home.empty()) bench::Fail("the door sent no home screen for " + board);
  return door;
}

// The caller hangs up; the door ends at its next key read.
bench::Ended EndDoor(Door& door) {
  close(door.caller);
  const bench::Ended ended = bench::Wait(door.child.pid);
  door.drain.reset();
  close(door.child.pty);
  return ended;
}

// A key and its whole reply: what comes until quiet_ms pass without a byte.
std::string Act(int fd, std::string_view key, double quiet_ms = kQuietMs) {
  bench::Send(fd, key);
  return bench::Read(fd, 0, quiet_ms).bytes;
}

// A key and the time until the last byte of a reply known to be `reply`.
double Timed(int fd, std::string_view key, const std::string& reply) {
  const double start = NowMs();
  bench::Send(fd, key);
  const bench::Received got = bench::Read(fd, reply.size(), 0);
  if (got.bytes != reply) bench::Fail("a reply differs from the first one of its kind");
  return got.last_ms - start;
}

struct ReaderRun {
  double ms = 0;       // the reader's own time for its reading
  double wall_ms = 0;  // from its start as a process to its end
  long max_rss_kb = 0;
};

ReaderRun RunReader(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) bench::Fail("pipe");
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>(g_paths.reader.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  const std::string text = bench::Read(out[0], 0, 60'000).bytes;
  close(out[0]);
  ReaderRun run;
  run.max_rss_kb = bench::Wait(pid).max_rss_kb;
  run.wall_ms = NowMs() - start;
  if (std::sscanf(text.c_str(), "ms=%lf", &run.ms) != 1) bench::Fail("the reader said " + text);
  return run;
}

std::string Board(const char* name) {
  return g_paths.boards + "/" + name;
}

std::string Ms(double ms) {
  return Fixed(ms, ms < 10 ? 3 : 1) + " ms";
}

void RatioRow(const std::string& figure, double value, double reference,
              const std::string& reference_name, double target, const std::string& unit = "ms") {
  const double ratio = value / reference;
  const auto show = [&](double v) { return unit == "ms" ? Ms(v) : Fixed(v, 0) + " " + unit; };
  bench::Row(figure, show(value), show(reference) + " (" + reference_name + ")", Fixed(ratio, 2),
             "at most " + Fixed(target, 2) + " times", ratio <= target);
}

// The top-callers list: Enter on the menu's second entry until the ranking's
// last byte, against the reader ranking the same file.
void TopCallersScan(const char* board_name, const std::string& label) {
  std::fprintf(stderr, "door_bench: top callers, %s\n", label.c_str());
  Door door = StartDoor(Board(board_name));
  Act(door.caller, "2");
  const std::string ranking = Act(door.caller, "\r", 3000);
  const std::string home = Act(door.caller, " ");
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  for (int run = 0; run < g_runs; ++run) {
    reader_ms.push_back(RunReader({"top", Board(board_name) + "/USERS.BBS"}).ms);
    door_ms.push_back(Timed(door.caller, "\r", ranking));
    Timed(door.caller, " ", home);
  }
  EndDoor(door);
  RatioRow("top-callers scan, " + label, bench::Median(door_ms), bench::Median(reader_ms), "reader",
           1.25);
}

// The full caller list: ESC at the first page until the menu is drawn again.
void CallerListEscape() {
  std::fprintf(stderr, "door_bench: caller list ESC, 1,000,000 users\n");
  Door door = StartDoor(Board("users-1m"));
  Act(door.caller, "2");
  Act(door.caller, "2");
  const std::string page = Act(door.caller, "\r", 1500);
  const std::string back = Act(door.caller, "\x1b", 3000);
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  for (int run = 0; run < g_runs; ++run) {
    reader_ms.push_back(RunReader({"top", Board("users-1m") + "/USERS.BBS"}).ms);
    Timed(door.caller, "\r", page);
    door_ms.push_back(Timed(door.caller, "\x1b", back));
  }
  EndDoor(door);
  RatioRow("full caller list, ESC on page 1 to the menu drawn, 1,000,000 users",
           bench::Median(door_ms), bench::Median(reader_ms), "reader", 1.5);
}

// From the door's start as a process to the last byte of its home screen,
// against the reader, also started as a process, reading LASTCALL.BBS twice.
void StartUp() {
  std::fprintf(stderr, "door_bench: start-up, 100,000 calls\n");
  const std::string board = Board("calls-100k");
  Door first = StartDoor(board);
  const std::string home = first.home;
  EndDoor(first);
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  for (int run = 0; run < g_runs; ++run) {
    reader_ms.push_back(RunReader({"read", board + "/LASTCALL.BBS", "2"}).wall_ms);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) bench::Fail("socketpair");
    const double start = NowMs();
    Door door;
    door.child = bench::Start({g_paths.dorvane, "1", "38400"}, DoorEnv(board, "fd:3"), ends[1]);
    close(ends[1]);
    door.caller = ends[0];
    door.drain = std::make_unique<bench::Drain>(door.child.pty);
    const bench::Received got = bench::Read(door.caller, home.size(), 0, 10'000);
    if (got.bytes != home) bench::Fail("the home screen differs between two starts");
    door_ms.push_back(got.last_ms - start);
    EndDoor(door);
  }
  RatioRow("start-up to the home screen sent, LASTCALL.BBS of 100,000 calls",
           bench::Median(door_ms), bench::Median(reader_ms),
           "reader reading it twice, as a process", 1.5);
}

// --- Key to reply over loopback ---------------------------------------------

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    bench::Fail("no free port");
  close(fd);
  return ntohs(address.sin_port);
}

int Connect(int port) {
  const double give_up = NowMs() + 5000;
  while (NowMs() < give_up) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    usleep(10'000);
  }
  bench::Fail("nobody listens on port " + std::to_string(port));
}

// The reference: a server that answers each key with the bytes the door sent
// for it, in one write, and does nothing else.
pid_t StartEchoServer(int port, const std::map<char, std::string>& replies) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0)
    bench::Fail("the echo server cannot listen");
  const pid_t pid = fork();
  if (pid != 0) {
    close(listener);
    return pid;
  }
  const int fd = accept(listener, nullptr, nullptr);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char key = 0;
  while (read(fd, &key, 1) == 1) {
    const auto reply = replies.find(key);
    if (reply != replies.end()) bench::Send(fd, reply->second);
  }
  _exit(0);
}

void KeyToReply() {
  std::fprintf(stderr, "door_bench: key to reply over listen: on loopback\n");
  const int port = FreePort();
  Door door;
  door.child =
      bench::Start({g_paths.dorvane, "1", "38400"},
                   DoorEnv(Board("users-10k"), "listen:127.0.0.1:" + std::to_string(port)));
  door.drain = std::make_unique<bench::Drain>(door.child.pty);
  door.caller = Connect(port);
  bench::Read(door.caller, 0, 1500);  // the negotiation and the home screen
  const int fd = door.caller;

  const std::string down = Act(fd, "2");
  const std::string up = Act(fd, "8");
  std::vector<double> menu_ms;
  for (int run = 0; run < 20 * g_runs; ++run) {
    menu_ms.push_back(Timed(fd, "2", down));
    menu_ms.push_back(Timed(fd, "8", up));
  }
  Act(fd, "2");
  Act(fd, "2");
  // Telnet clients send Enter as CR NUL.
  const std::string first_page = Act(fd, std::string("\r\0", 2));
  const std::string next_page = Act(fd, " ");
  const std::string home = Act(fd, "\x1b", 1500);
  std::vector<double> page_ms;
  for (int run = 0; run < 4 * g_runs; ++run) {
    Timed(fd, std::string("\r\0", 2), first_page);
    page_ms.push_back(Timed(fd, " ", next_page));
    Timed(fd, "\x1b", home);
  }
  EndDoor(door);

  const pid_t echo = StartEchoServer(port, {{'2', down}, {'8', up}, {' ', next_page}});
  const int client = Connect(port);
  std::vector<double> echo_menu_ms;
  std::vector<double> echo_page_ms;
  for (int run = 0; run < 20 * g_runs; ++run) {
    echo_menu_ms.push_back(Timed(client, "2", down));
    echo_menu_ms.push_back(Timed(client, "8", up));
  }
  for (int run = 0; run < 4 * g_runs; ++run) echo_page_ms.push_back(Timed(client, " ", next_page));
  close(client);
  bench::Wait(echo);

  RatioRow("key to the last byte of the reply, menu move (" + std::to_string(down.size()) +
               " bytes), listen: on loopback",
           bench::Median(menu_ms), bench::Median(echo_menu_ms), "echo server", 3);
  RatioRow("key to the last byte of the reply, a list page (" + std::to_string(next_page.size()) +
               " bytes), listen: on loopback",
           bench::Median(page_ms), bench::Median(echo_page_ms), "echo server", 3);
}

// --- A whole session: the farewell, heap allocations, peak memory ------------

// Every list once, a page turned, ESC, the menu moved: what a caller does.
void Tour(int fd) {
  Act(fd, "\r");  // last callers
  Act(fd, " ");
  Act(fd, "2");
  Act(fd, "\r", 3000);  // top callers
  Act(fd, " ");
  Act(fd, "2");
  Act(fd, "\r", 1500);  // the caller list
  Act(fd, " ");
  Act(fd, "\x1b", 3000);
  Act(fd, "8");
  Act(fd, "2");
  Act(fd, "2");  // on the last entry
}

// Arrival times of what the door sends from the quit key to its end.
struct Chunk {
  double at_ms;
  std::size_t end;  // offset just past the chunk in the whole
};

void Session() {
  std::fprintf(stderr, "door_bench: a whole session on 1,000,000 users, then the farewell\n");
  {
    Door door = StartDoor(Board("users-1m"));
    Tour(door.caller);
    bench::Send(door.caller, "\r");
    std::string all;
    std::vector<Chunk> chunks;
    const double give_up = NowMs() + 20'000;
    while (NowMs() < give_up) {
      pollfd p{door.caller, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char bytes[65536];
      const ssize_t got = read(door.caller, bytes, sizeof bytes);
      if (got <= 0) break;  // the door has ended
      all.append(bytes, static_cast<std::size_t>(got));
      chunks.push_back({NowMs(), all.size()});
    }
    const bench::Ended ended = EndDoor(door);
    // The sweep: its first colour goes before the first wait, the last letter
    // after the last wait, both on row 12.
    const std::size_t first_cursor = all.find("\x1b[12;16H");
    const std::size_t last_cursor = all.rfind("\x1b[12;");
    if (first_cursor == std::string::npos) bench::Fail("no farewell seen");
    double start = 0;
    double end = 0;
    for (const Chunk& chunk : chunks) {
      if (start == 0 && chunk.end >= first_cursor) start = chunk.at_ms;
      if (chunk.end > last_cursor) {
        end = chunk.at_ms;
        break;
      }
    }
    const double farewell = end - start;
    const double off = (farewell - 7600) / 7600;
    bench::Row("farewell, real clock", Ms(farewell), "7600 ms", Fixed(farewell / 7600, 4),
               "within 0.1 %", std::abs(off) <= 0.001);
    const ReaderRun reader = RunReader({"top", Board("users-1m") + "/USERS.BBS"});
    RatioRow("peak resident memory, 1,000,000 users", static_cast<double>(ended.max_rss_kb),
             static_cast<double>(reader.max_rss_kb), "reader", 1.5, "KiB");
  }
  {
    const std::string file = "/tmp/door_bench_allocs." + std::to_string(getpid());
    Door door =
        StartDoor(Board("users-1m"), {"LD_PRELOAD=" + g_paths.counter, "BENCH_ALLOC_FILE=" + file});
    const long long at_home = bench::Allocations(file);
    Tour(door.caller);
    const long long after = bench::Allocations(file);
    EndDoor(door);
    unlink(file.c_str());
    if (at_home < 0) bench::Fail("the allocation counter did not load");
    bench::Row("heap allocations after the home screen (every list, pages, ESC, menu)",
               std::to_string(after - at_home), "0", "-", "0", after == at_home);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: door_bench <bin dir> <bench dir> <boards dir> <runs>\n");
    return 2;
  }
  g_paths = {std::string(argv[1]) + "/dorvane", std::string(argv[2]) + "/board_reader",
             std::string(argv[2]) + "/liballoc_counter.so", argv[3]};
  g_runs = std::max(1, std::atoi(argv[4]));
  signal(SIGPIPE, SIG_IGN);
  TopCallersScan("users-100k", "100,000 users");
  TopCallersScan("users-1m", "1,000,000 users");
  CallerListEscape();
  StartUp();
  KeyToReply();
  Session();
  return 0;
}
