// door_bench: the door's figures, each against a reference measured in the
// same run. The door runs as a BBS starts it, its caller on a socket (or a
// telnet client on loopback) and its sysop's screen on a pseudo-terminal, or
// as the shipped service unit runs it.
//   door_bench <bin dir> <bench dir> <boards dir> <runs> [figure ...]
// The boards dir holds users-10k, users-100k, users-1m, calls-100k and
// calls-500k, as make_board --generate writes them. Prints rows of the
// results table: every figure, or those named (scan, escape, startup, keys,
// shipped, session). Where valgrind is installed, the start-up and the key figures
// also get the instructions of the door and of their reference under
// callgrind (every thread), which, unlike a wall time, do not move with the
// other work on the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cmath>
#include <fstream>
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
  std::string echo;
  std::string counter;
  std::string boards;
  std::string work;      // the bench dir, for callgrind's files
  std::string valgrind;  // empty: no instruction counts
  std::string activate = "/usr/bin/systemd-socket-activate";
  std::string unit = SERVICE_UNIT;  // the shipped service unit, in the sources
};
Paths g_paths;
int g_runs = 5;

constexpr double kQuietMs = 400;  // the door has finished a reply this long after its last byte

// The callers of the shipped line still connected, each holding its door.
std::vector<int> g_shipped_callers;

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

std::vector<std::string> UnderCallgrind(const std::string& file, std::vector<std::string> argv);

// Starts the door with its caller on a socket pair, under callgrind when a
// file for its counts is given; nothing is read yet.
Door LaunchDoor(const std::string& board, std::vector<std::string> env = {},
                const std::string& callgrind_file = "") {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) bench::Fail("socketpair");
  std::vector<std::string> all = DoorEnv(board, "fd:3");
  all.insert(all.end(), env.begin(), env.end());
  std::vector<std::string> argv = {g_paths.dorvane, "1", "38400"};
  if (!callgrind_file.empty()) argv = UnderCallgrind(callgrind_file, argv);
  Door door;
  door.child = bench::Start(argv, all, ends[1]);
  close(ends[1]);
  door.caller = ends[0];
  door.drain = std::make_unique<bench::Drain>(door.child.pty);
  return door;
}

// Starts the door with its caller on a socket pair; the home screen is read.
Door StartDoor(const std::string& board, std::vector<std::string> env = {}) {
  Door door = LaunchDoor(board, std::move(env));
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

// The reader as a process, under callgrind when a file for its counts is given.
ReaderRun RunReader(const std::vector<std::string>& args, const std::string& callgrind_file = "") {
  std::vector<std::string> command = {g_paths.reader};
  command.insert(command.end(), args.begin(), args.end());
  if (!callgrind_file.empty()) command = UnderCallgrind(callgrind_file, command);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) bench::Fail("pipe");
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (!callgrind_file.empty()) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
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
              const std::string& reference_name, double target, const std::string& unit = "ms",
              const std::string& instructions = "-") {
  const double ratio = value / reference;
  const auto show = [&](double v) { return unit == "ms" ? Ms(v) : Fixed(v, 0) + " " + unit; };
  bench::Row(figure, show(value), show(reference) + " (" + reference_name + ")", Fixed(ratio, 2),
             "at most " + Fixed(target, 2) + " times", ratio <= target, instructions);
}

// --- Instructions under callgrind --------------------------------------------

// Every thread's instructions from a callgrind file, which is removed.
long long CallgrindTotal(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) bench::Fail("callgrind wrote no " + file);
  long long total = -1;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "totals: %lld", &total) == 1) break;
  std::fclose(f);
  unlink(file.c_str());
  if (total < 0) bench::Fail("no totals in " + file);
  return total;
}

// argv as run under callgrind, its instructions written to file.
std::vector<std::string> UnderCallgrind(const std::string& file, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {g_paths.valgrind, "--tool=callgrind", "--callgrind-out-file=" + file});
  return argv;
}

std::string CallgrindFile(const std::string& what) {
  return g_paths.work + "/" + what + ".cg." + std::to_string(getpid());
}

std::string Count(double instructions) {
  if (instructions >= 1e6) return Fixed(instructions / 1e6, instructions < 1e7 ? 3 : 2) + " M";
  if (instructions >= 1e3) return Fixed(instructions / 1e3, 1) + " k";
  return Fixed(instructions, 0);
}
// The instructions cell of a row: the door's, the reference's, their ratio.
std::string InstructionCell(double door, double reference) {
  return Count(door) + " / " + Count(reference) + " (" + Fixed(door / reference, 1) + ")";
}

// A key sent and the reply known for it.
struct Step {
  std::string key;
  std::string reply;
};

// Sends each key and reads its whole reply, which must be the one known.
void Go(int fd, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    bench::Send(fd, steps[i].key);
    const std::string got = bench::Read(fd, steps[i].reply.size(), 0).bytes;
    if (got != steps[i].reply)
      bench::Fail("reply " + std::to_string(i + 1) +
                  " differs under callgrind: " + std::to_string(got.size()) + " bytes of " +
                  std::to_string(steps[i].reply.size()) + ", first at " +
                  std::to_string(std::mismatch(got.begin(), got.end(), steps[i].reply.begin(),
                                               steps[i].reply.end())
                                     .first -
                                 got.begin()));
  }
}

std::vector<Step> Repeated(const std::vector<Step>& steps, int times) {
  std::vector<Step> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

// Every thread's instructions of a door on a socket pair that sends its
// home screen, answers the steps, and ends when its caller hangs up.
long long DoorInstructions(const std::string& board, const std::string& home,
                           const std::vector<Step>& steps) {
  const std::string file = CallgrindFile("door");
  Door door = LaunchDoor(board, {}, file);
  if (bench::Read(door.caller, home.size(), 0).bytes != home)
    bench::Fail("the home screen differs under callgrind");
  Go(door.caller, steps);
  EndDoor(door);
  return CallgrindTotal(file);
}

long long ReaderInstructions(const std::vector<std::string>& args) {
  const std::string file = CallgrindFile("reader");
  RunReader(args, file);
  return CallgrindTotal(file);
}

// The top-callers list: Enter on the menu's second entry until the ranking's
// last byte, against the reader ranking the same file.
void TopCallersScan(const char* board_name, const std::string& label) {
  std::fprintf(stderr, "door_bench: top callers, %s\n", label.c_str());
  Door door = StartDoor(Board(board_name));
  const std::string down = Act(door.caller, "2");
  const std::string ranking = Act(door.caller, "\r", 3000);
  const std::string home = Act(door.caller, " ");
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  const std::vector<std::string> reader = {"top", Board(board_name) + "/USERS.BBS"};
  for (int run = 0; run < g_runs; ++run) {
    reader_ms.push_back(RunReader(reader).ms);
    door_ms.push_back(Timed(door.caller, "\r", ranking));
    Timed(door.caller, " ", home);
  }
  EndDoor(door);
  // The ranking's instructions: a door that shows it less one that does not.
  std::string instructions = "-";
  if (!g_paths.valgrind.empty()) {
    const auto door_count = [&](const std::vector<Step>& steps) {
      return static_cast<double>(DoorInstructions(Board(board_name), door.home, steps));
    };
    const double scan = door_count({{"2", down}, {"\r", ranking}}) - door_count({{"2", down}});
    instructions = InstructionCell(scan, static_cast<double>(ReaderInstructions(reader)));
  }
  RatioRow("top-callers scan, " + label, bench::Median(door_ms), bench::Median(reader_ms), "reader",
           1.25, "ms", instructions);
}

// The full caller list: ESC at the first page until the menu is drawn again.
void CallerListEscape() {
  std::fprintf(stderr, "door_bench: caller list ESC, 1,000,000 users\n");
  Door door = StartDoor(Board("users-1m"));
  const std::string once = Act(door.caller, "2");
  const std::string twice = Act(door.caller, "2");
  const std::string page = Act(door.caller, "\r", 1500);
  const std::string back = Act(door.caller, "\x1b", 3000);
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  const std::vector<std::string> reader = {"top", Board("users-1m") + "/USERS.BBS"};
  for (int run = 0; run < g_runs; ++run) {
    reader_ms.push_back(RunReader(reader).ms);
    Timed(door.caller, "\r", page);
    door_ms.push_back(Timed(door.caller, "\x1b", back));
  }
  EndDoor(door);
  // ESC's instructions: a door that goes back from the page less one that stays.
  std::string instructions = "-";
  if (!g_paths.valgrind.empty()) {
    const std::vector<Step> to_page = {{"2", once}, {"2", twice}, {"\r", page}};
    std::vector<Step> and_back = to_page;
    and_back.push_back({"\x1b", back});
    const double escape =
        static_cast<double>(DoorInstructions(Board("users-1m"), door.home, and_back)) -
        static_cast<double>(DoorInstructions(Board("users-1m"), door.home, to_page));
    instructions = InstructionCell(escape, static_cast<double>(ReaderInstructions(reader)));
  }
  RatioRow("full caller list, ESC on page 1 to the menu drawn, 1,000,000 users",
           bench::Median(door_ms), bench::Median(reader_ms), "reader", 1.5, "ms", instructions);
}

// From the door's start as a process to the last byte of its home screen,
// against the reader of the same files in the door's order, LASTCALL.BBS
// twice, also started as a process.
void StartUp(const char* board_name, const std::string& calls) {
  std::fprintf(stderr, "door_bench: start-up, %s calls\n", calls.c_str());
  const std::string board = Board(board_name);
  Door first = StartDoor(board);
  const std::string home = first.home;
  EndDoor(first);
  std::vector<double> door_ms;
  std::vector<double> reader_ms;
  // Start-ups are short: four times the runs, interleaved with the reader's.
  for (int run = 0; run < 4 * g_runs; ++run) {
    reader_ms.push_back(RunReader({"startup", board}).wall_ms);
    const double start = NowMs();
    Door door = LaunchDoor(board);
    const bench::Received got = bench::Read(door.caller, home.size(), 0, 10'000);
    if (got.bytes != home) bench::Fail("the home screen differs between two starts");
    door_ms.push_back(got.last_ms - start);
    EndDoor(door);
  }
  // From the start to the end at the hang-up that follows the home screen.
  std::string instructions = "-";
  if (!g_paths.valgrind.empty()) {
    instructions = InstructionCell(static_cast<double>(DoorInstructions(board, home, {})),
                                   static_cast<double>(ReaderInstructions({"startup", board})));
  }
  RatioRow("start-up to the home screen sent, LASTCALL.BBS of " + calls + " calls",
           bench::Median(door_ms), bench::Median(reader_ms),
           "two-pass reader of the same files, as a process", 1.5, "ms", instructions);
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

// A connection to the port, tried until something listens there; *tried_at
// (if given) is when the attempt that connected began.
int Connect(int port, double wait_ms = 5000, double* tried_at = nullptr) {
  const double give_up = NowMs() + wait_ms;
  while (NowMs() < give_up) {
    if (tried_at != nullptr) *tried_at = NowMs();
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

std::vector<std::string> DoorOnPort(int port) {
  return {"RA=" + Board("users-10k"), "DORVANE_LINE=listen:127.0.0.1:" + std::to_string(port),
          "TERM=xterm"};
}

// Every thread's instructions of a door on listen: that sends its opening
// (the telnet negotiation and the home screen), answers the steps, and ends
// when its caller hangs up.
long long ListeningDoorInstructions(const std::string& opening, const std::vector<Step>& steps) {
  const int port = FreePort();
  const std::string file = CallgrindFile("door-keys");
  bench::Child child =
      bench::Start(UnderCallgrind(file, {g_paths.dorvane, "1", "38400"}), DoorOnPort(port));
  Door door;
  door.child = child;
  door.drain = std::make_unique<bench::Drain>(child.pty);
  door.caller = Connect(port, 60'000);
  if (bench::Read(door.caller, opening.size(), 0).bytes != opening)
    bench::Fail("the door's opening differs under callgrind");
  Go(door.caller, steps);
  EndDoor(door);
  return CallgrindTotal(file);
}

// The reference: the echo server, started as a process (under callgrind
// when a file is given), with the replies the door sent for '2', '8' and ' '
// (a key of '=': what it sends as the connection opens).
pid_t StartEchoServer(int port, const std::vector<std::pair<char, std::string>>& replies,
                      const std::string& callgrind_file = "") {
  std::vector<std::string> argv = {g_paths.echo, std::to_string(port)};
  for (const auto& [key, reply] : replies) {
    const std::string file =
        g_paths.work + "/echo-reply-" + std::to_string(static_cast<int>(key)) + ".bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || std::fwrite(reply.data(), 1, reply.size(), f) != reply.size())
      bench::Fail("cannot write " + file);
    std::fclose(f);
    argv.push_back(key + file);
  }
  if (!callgrind_file.empty()) argv = UnderCallgrind(callgrind_file, argv);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (!callgrind_file.empty()) dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

long long EchoInstructions(const std::vector<std::pair<char, std::string>>& replies,
                           const std::vector<Step>& steps) {
  const int port = FreePort();
  const std::string file = CallgrindFile("echo");
  const pid_t echo = StartEchoServer(port, replies, file);
  const int client = Connect(port, 60'000);
  Go(client, steps);
  close(client);
  bench::Wait(echo);
  return CallgrindTotal(file);
}

void KeyToReply() {
  std::fprintf(stderr, "door_bench: key to reply over listen: on loopback\n");
  const int port = FreePort();
  Door door;
  door.child = bench::Start({g_paths.dorvane, "1", "38400"}, DoorOnPort(port));
  door.drain = std::make_unique<bench::Drain>(door.child.pty);
  door.caller = Connect(port);
  const std::string opening = bench::Read(door.caller, 0, 1500).bytes;  // negotiation, home
  const int fd = door.caller;

  const std::string down = Act(fd, "2");
  const std::string up = Act(fd, "8");
  std::vector<double> menu_ms;
  for (int run = 0; run < 20 * g_runs; ++run) {
    menu_ms.push_back(Timed(fd, "2", down));
    menu_ms.push_back(Timed(fd, "8", up));
  }
  const std::string to_list = Act(fd, "2");
  const std::string on_list = Act(fd, "2");
  // Telnet clients send Enter as CR NUL.
  const std::string enter("\r\0", 2);
  const std::string first_page = Act(fd, enter);
  const std::string next_page = Act(fd, " ");
  const std::string home = Act(fd, "\x1b", 1500);
  std::vector<double> page_ms;
  for (int run = 0; run < 4 * g_runs; ++run) {
    Timed(fd, enter, first_page);
    page_ms.push_back(Timed(fd, " ", next_page));
    Timed(fd, "\x1b", home);
  }
  // Ten pages after the first, each with other users, for the instructions.
  constexpr int kTimes = 10;
  std::vector<Step> pages;
  Act(fd, enter);
  for (int i = 0; i < kTimes; ++i) pages.push_back({" ", Act(fd, " ")});
  Act(fd, "\x1b", 1500);
  EndDoor(door);

  const std::vector<std::pair<char, std::string>> replies = {
      {'2', down}, {'8', up}, {' ', next_page}};
  const pid_t echo = StartEchoServer(port, replies);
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

  // Instructions of one menu move and of one page: a run with ten of them
  // less the same run without, divided by ten; the same for the echo server.
  std::string menu_instructions = "-";
  std::string page_instructions = "-";
  if (!g_paths.valgrind.empty()) {
    std::fprintf(stderr, "door_bench: the keys' instructions under callgrind\n");
    const std::vector<Step> moves = Repeated({{"2", down}, {"8", up}}, kTimes / 2);
    const std::vector<Step> first_page_shown = {
        {"2", to_list}, {"2", on_list}, {enter, first_page}};
    std::vector<Step> more_pages_shown = first_page_shown;
    more_pages_shown.insert(more_pages_shown.end(), pages.begin(), pages.end());
    const auto door_count = [&](const std::vector<Step>& steps) {
      return static_cast<double>(ListeningDoorInstructions(opening, steps));
    };
    const auto echo_count = [&](const std::vector<Step>& steps) {
      return static_cast<double>(EchoInstructions(replies, steps));
    };
    const double door_move = (door_count(moves) - door_count({})) / kTimes;
    const double door_page = (door_count(more_pages_shown) - door_count(first_page_shown)) / kTimes;
    const double echo_none = echo_count({});
    const double echo_move = (echo_count(moves) - echo_none) / kTimes;
    const double echo_page =
        (echo_count(Repeated({{" ", next_page}}, kTimes)) - echo_none) / kTimes;
    menu_instructions = InstructionCell(door_move, echo_move);
    page_instructions = InstructionCell(door_page, echo_page);
  }

  RatioRow("key to the last byte of the reply, menu move (" + std::to_string(down.size()) +
               " bytes), listen: on loopback",
           bench::Median(menu_ms), bench::Median(echo_menu_ms), "echo server", 3, "ms",
           menu_instructions);
  RatioRow("key to the last byte of the reply, a list page (" + std::to_string(next_page.size()) +
               " bytes), listen: on loopback",
           bench::Median(page_ms), bench::Median(echo_page_ms), "echo server", 3, "ms",
           page_instructions);
}

// --- The shipped line: the unit's command and environment ---------------------

// The service unit's ExecStart= and Environment= lines, the program taken
// from the bin dir and RA pointed at the board given.
struct Unit {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

Unit ReadUnit(const std::string& path, const std::string& board) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) bench::Fail("cannot read " + path);
  Unit unit;
  char text[1024];
  while (std::fgets(text, sizeof text, f) != nullptr) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.starts_with("ExecStart=")) {
      std::size_t at = line.find('=') + 1;
      while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        unit.argv.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    } else if (line.starts_with("Environment=")) {
      std::string pair = line.substr(line.find('=') + 1);
      if (pair.find('"') != std::string::npos || pair.find(' ') != std::string::npos)
        bench::Fail("an Environment= line the bench cannot read: " + line);
      if (pair.starts_with("RA=")) pair = "RA=" + board;
      unit.env.push_back(pair);
    }
  }
  std::fclose(f);
  if (unit.argv.empty()) bench::Fail("no ExecStart= in " + path);
  unit.argv[0] = g_paths.dorvane;
  return unit;
}

// systemd-socket-activate on port, starting the unit's door for each
// connection with the connection as standard input and output, as inetd
// and the socket unit do; what goes to the journal there is dropped.
pid_t StartSocketActivation(int port, const Unit& unit) {
  std::vector<std::string> argv = {g_paths.activate, "--accept", "--inetd",
                                   "--listen=127.0.0.1:" + std::to_string(port)};
  for (const std::string& pair : unit.env) argv.push_back("--setenv=" + pair);
  argv.insert(argv.end(), unit.argv.begin(), unit.argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* env[] = {path, nullptr};
    execve(args[0], args.data(), env);
    _exit(127);
  }
  return pid;
}

// The charset question as the door asks it, and a UTF-8 terminal's answers
// to it: the cursor moved one column over the test character. A telnet
// client also says yes to the door's character mode.
constexpr std::string_view kQuestion = "\x1b[6n";
const std::string kAnswers = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03\x1b[1;1R\x1b[1;2R";

// A caller connects, waits for the question, answers it and reads the home
// screen, known to be `home` (empty: as much as comes until quiet); the time
// from the connect to its last byte.
double CallerConnects(int port, std::string* opening, std::string* home) {
  double start = 0;
  const int fd = Connect(port, 5000, &start);
  std::string got;
  while (got.find(kQuestion) == got.rfind(kQuestion)) {
    const bench::Received more = bench::Read(fd, 1, 0, 5000);
    if (more.bytes.empty()) bench::Fail("the shipped line asked no charset question");
    got += more.bytes;
  }
  if (opening->empty()) *opening = got;
  if (got != *opening) bench::Fail("the shipped line's opening differs between two callers");
  bench::Send(fd, kAnswers);
  const bool learning = home->empty();
  const bench::Received screen = bench::Read(fd, home->size(), kQuietMs, 5000);
  if (learning) *home = screen.bytes;
  if (screen.bytes != *home) bench::Fail("the shipped line's home screen differs");
  // The caller stays on line, holding its door, until the figure is done.
  g_shipped_callers.push_back(fd);
  return screen.last_ms - start;
}

void ShippedLine() {
  std::fprintf(stderr, "door_bench: the shipped line under systemd-socket-activate\n");
  if (access(g_paths.activate.c_str(), X_OK) != 0)
    bench::Fail("no " + g_paths.activate + " (the systemd package)");
  const Unit unit = ReadUnit(g_paths.unit, Board("users-10k"));
  const int port = FreePort();
  const pid_t activation = StartSocketActivation(port, unit);
  std::string opening;
  std::string home;
  CallerConnects(port, &opening, &home);  // the first, which learns the replies
  const int first = g_shipped_callers.back();
  const std::string enter("\r\0", 2);  // as telnet clients send it
  const std::string last_callers = Act(first, enter);
  const std::string back = Act(first, " ");
  Act(first, "2");
  Act(first, "2");
  const std::string first_page = Act(first, enter, 1500);
  const std::string next_page = Act(first, " ");
  const std::string after_escape = Act(first, "\x1b", 1500);
  Act(first, "8");
  Act(first, "8");

  std::vector<double> home_ms, list_ms, page_ms, escape_ms;
  for (int run = 0; run < 4 * g_runs; ++run) {
    home_ms.push_back(CallerConnects(port, &opening, &home));
    const int fd = g_shipped_callers.back();
    list_ms.push_back(Timed(fd, enter, last_callers));
    Timed(fd, " ", back);
    Act(fd, "2");
    Act(fd, "2");
    Timed(fd, enter, first_page);
    page_ms.push_back(Timed(fd, " ", next_page));
    escape_ms.push_back(Timed(fd, "\x1b", after_escape));
  }
  for (int fd : g_shipped_callers) close(fd);
  g_shipped_callers.clear();
  kill(activation, SIGTERM);
  bench::Wait(activation);

  // The echo server: the same opening and home screen, then the same replies.
  std::vector<double> echo_home_ms;
  for (int run = 0; run < 4 * g_runs; ++run) {
    const pid_t echo = StartEchoServer(port, {{'=', opening}, {'R', home}});
    double start = 0;
    const int fd = Connect(port, 5000, &start);
    if (bench::Read(fd, opening.size(), 0).bytes != opening) bench::Fail("the echo's opening");
    bench::Send(fd, "\x1b[1;2R");
    const bench::Received screen = bench::Read(fd, home.size(), 0);
    if (screen.bytes != home) bench::Fail("the echo's home screen");
    echo_home_ms.push_back(screen.last_ms - start);
    close(fd);
    bench::Wait(echo);
  }
  const pid_t echo =
      StartEchoServer(port, {{'\r', last_callers}, {' ', next_page}, {'\x1b', after_escape}});
  const int fd = Connect(port);
  std::vector<double> echo_list_ms, echo_page_ms, echo_escape_ms;
  for (int run = 0; run < 4 * g_runs; ++run) {
    echo_list_ms.push_back(Timed(fd, "\r", last_callers));
    echo_page_ms.push_back(Timed(fd, " ", next_page));
    echo_escape_ms.push_back(Timed(fd, "\x1b", after_escape));
  }
  close(fd);
  bench::Wait(echo);

  const auto row = [](const std::string& figure, const std::vector<double>& door,
                      const std::vector<double>& reference, double target_ms) {
    const double value = bench::Median(door);
    const double floor = bench::Median(reference);
    bench::Row(figure, Ms(value), Ms(floor) + " (echo server)", Fixed(value / floor, 2),
               "at most " + Fixed(target_ms, 0) + " ms", value <= target_ms);
  };
  const std::string line = "the shipped line (socket activation, the unit's environment), ";
  row(line + "connect to the home screen's last byte (" + std::to_string(home.size()) +
          " bytes), the terminal answering the charset question",
      home_ms, echo_home_ms, 5);
  row(line + "Enter to the last callers (" + std::to_string(last_callers.size()) + " bytes)",
      list_ms, echo_list_ms, 2);
  row(line + "a caller list page (" + std::to_string(next_page.size()) + " bytes)", page_ms,
      echo_page_ms, 2);
  row(line + "ESC in the caller list to the menu drawn (" + std::to_string(after_escape.size()) +
          " bytes)",
      escape_ms, echo_escape_ms, 10);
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

// A process's proportional share of memory (its own pages whole, the ones
// it shares with others divided among them), from smaps_rollup, in KiB.
long PssKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return -1;
}

// What a door costs when many run at once, as under the socket unit: 100
// doors at their home screens, each's PSS (the libraries' pages shared
// among them all), the median of the hundred.
void MemoryPerDoor() {
  constexpr int kDoors = 100;
  constexpr long kUnitsFigureKb = 512;  // what the socket unit's comment says a door takes
  std::fprintf(stderr, "door_bench: %d doors at once, their memory\n", kDoors);
  std::vector<Door> doors;
  for (int n = 0; n < kDoors; ++n) doors.push_back(StartDoor(Board("users-10k")));
  std::vector<long> pss;
  for (const Door& door : doors) pss.push_back(PssKb(door.child.pid));
  for (Door& door : doors) EndDoor(door);
  std::sort(pss.begin(), pss.end());
  if (pss.front() < 0) bench::Fail("no smaps_rollup to read");
  const long median = pss[pss.size() / 2];
  bench::Row("memory of one door (PSS) with 100 at once at their home screens",
             std::to_string(median) + " KiB (" + std::to_string(pss.front()) + " to " +
                 std::to_string(pss.back()) + ")",
             std::to_string(kUnitsFigureKb) + " KiB (the socket unit's figure)",
             Fixed(static_cast<double>(median) / kUnitsFigureKb, 2), "at most the unit's figure",
             median <= kUnitsFigureKb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: door_bench <bin dir> <bench dir> <boards dir> <runs> "
                 "[scan|escape|startup|keys|shipped|session|memory ...]\n");
    return 2;
  }
  g_paths = {std::string(argv[1]) + "/dorvane",
             std::string(argv[2]) + "/board_reader",
             std::string(argv[2]) + "/echo_server",
             std::string(argv[2]) + "/liballoc_counter.so",
             argv[3],
             argv[2],
             ""};
  for (const char* valgrind : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"})
    if (access(valgrind, X_OK) == 0) {
      g_paths.valgrind = valgrind;
      break;
    }
  if (g_paths.valgrind.empty())
    std::fprintf(stderr, "door_bench: no valgrind, so no instruction counts\n");
  g_runs = std::max(1, std::atoi(argv[4]));
  signal(SIGPIPE, SIG_IGN);
  // Every figure, or the ones named.
  const std::vector<std::string> only(argv + 5, argv + argc);
  const auto wanted = [&](const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  if (wanted("scan")) {
    TopCallersScan("users-100k", "100,000 users");
    TopCallersScan("users-1m", "1,000,000 users");
  }
  if (wanted("escape")) CallerListEscape();
  if (wanted("startup")) {
    StartUp("calls-100k", "100,000");
    StartUp("calls-500k", "500,000");
  }
  if (wanted("keys")) KeyToReply();
  if (wanted("shipped")) ShippedLine();
  if (wanted("session")) Session();
  if (wanted("memory")) MemoryPerDoor();
  return 0;
}
