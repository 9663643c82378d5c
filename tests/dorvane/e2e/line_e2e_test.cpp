// The door's binary with its caller's line handed over as a BBS hands it
// over (a socket as fd:N or telnet:N, a TCP port, stdio on a pipe or a
// pseudo-terminal, a telnet client for listen:): exit codes, the one-line
// report of a bad DORVANE_LINE, what the caller receives, and that the door
// is gone soon after the caller is; a board's DOOR32.SYS naming the line, the
// caller's settings refused at start-up, and an idle caller's goodbye.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/caller_terminal.h"
#include "support/loopback.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

using testing_support::MsSince;

// One run of the door, as a board starts it: its command line, DORVANE_LINE,
// RA and the descriptors given; standard output and error are read while it
// runs, so a door that writes much never blocks on a full pipe.
struct DoorOptions {
  std::vector<std::string> args = {"1", "38400"};
  std::string line;              // DORVANE_LINE; empty: not set
  std::string ra;                // RA; empty: not set
  int keep_fd = -1;              // a descriptor the door inherits (fd:N, telnet:N)
  int stdin_fd = -1;             // -1: /dev/null
  int stdout_fd = -1;            // -1: a pipe read here
  std::vector<std::string> env;  // more variables, NAME=value
};

class DoorRun : public testing_support::Process {
 public:
  using Options = DoorOptions;

  explicit DoorRun(const Options& options)
      : Process(Argv(options), Env(options),
                testing_support::ProcessOptions{.keep_fd = options.keep_fd,
                                                .stdin_fd = options.stdin_fd,
                                                .stdout_fd = options.stdout_fd}) {}
  ~DoorRun() {
    if (started() && !exited())
      ADD_FAILURE() << "the door was still running at the end of the test";
  }

  // Whether the door has its SIGHUP handler in place yet.
  bool CatchesSighup() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid()));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const char* caught = n > 0 ? std::strstr(text, "SigCgt:\t") : nullptr;
    if (!caught) return false;
    const unsigned long long mask = std::strtoull(caught + 8, nullptr, 16);
    return (mask >> (SIGHUP - 1)) & 1;
  }

 private:
  static std::vector<std::string> Argv(const Options& options) {
    std::vector<std::string> argv = {DORVANE_BINARY};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return argv;
  }
  static std::vector<std::string> Env(const Options& options) {
    std::vector<std::string> env;
    if (!options.line.empty()) env.push_back("DORVANE_LINE=" + options.line);
    if (!options.ra.empty()) env.push_back("RA=" + options.ra);
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
  }
};

// Reads what arrives on fd until the text has come, the end of input, or the
// time is up; returns everything read.
std::string ReadUntil(int fd, std::string_view text, int timeout_ms, bool* ended = nullptr) {
  std::string bytes;
  const Clock::time_point start = Clock::now();
  if (ended) *ended = false;
  while (text.empty() || bytes.find(text) == std::string::npos) {
    const int left = timeout_ms - MsSince(start);
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) != 1) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (ended) *ended = true;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The last entry of the home screen's menu: once it has reached the caller
// the door is at its first key read.
constexpr std::string_view kHomeScreenDrawn = "Zeq-Dorvane beenden";

class LineEndToEndTest : public ::testing::Test {
 protected:
  // A board with a configuration and no calls or users yet.
  void WriteBoard() {
    board.WriteConfig(board.path());
    board.WriteLastCalls({});
    board.WriteUsers({});
  }
  // A socket pair: [0] the caller's end, [1] handed to the door.
  void MakeSocketPair(int ends[2]) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  }
  // The door with its caller on a new socket pair, as a board hands one over
  // with DORVANE_LINE=<form>N (RA empty: not set).
  DoorRun::Options OnSocket(int ends[2], const std::string& form, const std::string& ra) {
    MakeSocketPair(ends);
    DoorRun::Options options;
    options.line = form + std::to_string(ends[1]);
    options.ra = ra;
    options.keep_fd = ends[1];
    return options;
  }
  testing_support::BoardFixture board;
};

TEST_F(LineEndToEndTest, ABadLineValueEndsWithCodeOneAndOneLineBeforeAnythingElse) {
  const std::string values[] = {"telent:5", "fd:987", "tcp:[::1",         "listen:host:0",
                                "serial:",  "stdio:", "TCP:127.0.0.1:23", "fd:-1"};
  for (const std::string& value : values) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1", "38400"}, std::vector<std::string>{}}) {
      SCOPED_TRACE(value + (args.empty() ? ", no arguments" : ""));
      DoorRun::Options options;
      options.args = args;
      options.line = value;
      DoorRun door(options);
      ASSERT_TRUE(door.started());
      EXPECT_EQ(door.WaitForExit(3000), 1);
      EXPECT_EQ(door.stderr_text.find('\n'), door.stderr_text.size() - 1) << door.stderr_text;
      EXPECT_NE(door.stderr_text.find("\"" + value + "\""), std::string::npos) << door.stderr_text;
      EXPECT_NE(door.stderr_text.find("tcp:HOST:PORT"), std::string::npos) << door.stderr_text;
      EXPECT_EQ(door.stdout_text, "") << "not even the usage screen";
    }
  }
}

TEST_F(LineEndToEndTest, RaNotSetEndsWithZeroAndTheCallerGetsNothing) {
  for (const char* form : {"fd:", "telnet:"}) {
    SCOPED_TRACE(form);
    int ends[2];
    DoorRun::Options options = OnSocket(ends, form, std::string());
    DoorRun door(options);
    close(ends[1]);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 0);
    bool ended = false;
    EXPECT_EQ(ReadUntil(ends[0], "", 3000, &ended), "");
    EXPECT_TRUE(ended) << "the door's end closes when the door is gone";
    // No terminal shows the local screen: its two lines go to standard error.
    EXPECT_EQ(door.stderr_text,
              "Variable RA nicht gesetzt\nBenutzen Sie den Befehl SET RA=<ra pfad>\n");
    close(ends[0]);
  }
}

// Where nothing shows the local screen (a service, inetd, a board's door
// runner), no start-up fault is silent: its line goes to standard error,
// with the exit code it always had, and a run that nothing could end ends.
TEST_F(LineEndToEndTest, NothingEndsSilentlyWhereNoTerminalShowsTheScreen) {
  WriteBoard();
  int ends[2];
  DoorRun::Options wrong_rate = OnSocket(ends, "fd:", board.path());
  wrong_rate.args = {"1", "2400"};
  {
    DoorRun door(wrong_rate);
    close(ends[1]);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 0);
    EXPECT_EQ(door.stderr_text, "FOSSIL-INIT-ERROR\n");
    EXPECT_EQ(ReadUntil(ends[0], "", 300), "") << "nothing for the caller";
    close(ends[0]);
  }
  {
    // Nobody on line and no terminal: once the home screen waits for a key,
    // the door says why it ends, with 1.
    DoorRun::Options nobody;
    nobody.line = "none";
    nobody.ra = board.path();
    DoorRun door(nobody);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 1);
    EXPECT_NE(door.stderr_text.find("no caller on line and no terminal for the sysop's keys"),
              std::string::npos)
        << door.stderr_text;
    EXPECT_EQ(door.stderr_text.find('\n'), door.stderr_text.size() - 1);
  }
  // A sysop's terminal smaller than the door's screen: one line first,
  // naming what will not show, and the door runs on.
  struct Small {
    int columns;
    int rows;
    const char* said;
  };
  const Small smalls[] = {
      {70, 20,
       "dorvane: the terminal is 70x20, the door's screen 80x25: columns 71 to 80 and rows 21 to "
       "25 (the status lines are rows 24 and 25) will not show\n"},
      {79, 24,
       "dorvane: the terminal is 79x24, the door's screen 80x25: column 80 and row 25 (the "
       "status lines are rows 24 and 25) will not show\n"},
      {79, 30,
       "dorvane: the terminal is 79x30, the door's screen 80x25: column 80 will not show\n"},
      {100, 23,
       "dorvane: the terminal is 100x23, the door's screen 80x25: rows 24 to 25 (the status lines "
       "are rows 24 and 25) will not show\n"},
  };
  for (const Small& small : smalls) {
    SCOPED_TRACE(small.said);
    testing_support::Process door(
        {DORVANE_BINARY, "1", "38400"}, {"RA=" + board.path(), "DORVANE_LINE=none"},
        testing_support::ProcessOptions{
            .on_pty = true, .pty_rows = small.rows, .pty_columns = small.columns});
    ASSERT_TRUE(door.started());
    testing_support::Peer terminal(door.pty(), false);
    ASSERT_TRUE(terminal.ReadUntil("beenden", 5000));
    door.WaitForExit(0);
    EXPECT_EQ(door.stderr_text, small.said);
    if (&small == smalls) {
      terminal.Send("8\r");  // the last entry, once: the run goes on to its end
      EXPECT_EQ(door.WaitForExit(10000), 0);
    } else {
      kill(door.pid(), SIGTERM);
      EXPECT_EQ(door.WaitForExit(3000), 128 + SIGTERM);
    }
  }
}

TEST_F(LineEndToEndTest, ACallerWhoHangsUpEndsTheDoorAtItsKeyRead) {
  WriteBoard();
  for (const char* form : {"fd:", "telnet:"}) {
    for (bool at_once : {true, false}) {
      SCOPED_TRACE(testing::Message() << form << (at_once ? ", hung up at once" : ""));
      int ends[2];
      DoorRun::Options options = OnSocket(ends, form, board.path());
      DoorRun door(options);
      close(ends[1]);
      ASSERT_TRUE(door.started());
      if (!at_once) {
        const std::string screen = ReadUntil(ends[0], kHomeScreenDrawn, 5000);
        EXPECT_NE(screen.find(kHomeScreenDrawn), std::string::npos) << "no home screen";
      }
      const Clock::time_point hang_up = Clock::now();
      close(ends[0]);
      EXPECT_EQ(door.WaitForExit(3000), 0);
      EXPECT_LT(MsSince(hang_up), 1000);
    }
  }
}

// A terminal's own answers (a plain xterm answers CP437's 0x9A, its 8-bit
// identify request, with its device attributes) are no keys: the home screen
// stays as it is, in every charset, and the next key the caller types moves
// the highlight as ever.
TEST_F(LineEndToEndTest, ATerminalsAnswersAreNoKeys) {
  WriteBoard();
  const std::string answers[] = {
      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",  // primary device attributes
      "\x1b[>41;380;0c",                         // secondary device attributes
      "\x1b[0n",                                 // status
      "\x1b[3;8R",                               // cursor position
      "\x1b]11;rgb:0000/0000/0000\x07",          // a colour
  };
  for (const char* charset : {"cp437", "utf-8", "auto"}) {
    SCOPED_TRACE(charset);
    int ends[2];
    DoorRun::Options options = OnSocket(ends, "fd:", board.path());
    options.env = {std::string("DORVANE_CALLER_CHARSET=") + charset};
    DoorRun door(options);
    close(ends[1]);
    ASSERT_TRUE(door.started());
    ASSERT_NE(ReadUntil(ends[0], kHomeScreenDrawn, 5000).find(kHomeScreenDrawn), std::string::npos);
    for (const std::string& answer : answers) {
      SCOPED_TRACE(answer.substr(1));
      ASSERT_EQ(write(ends[0], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      EXPECT_EQ(ReadUntil(ends[0], "", 300), "") << "the menu did not move";
    }
    ASSERT_EQ(write(ends[0], "2", 1), 1);
    // Entry 2 highlighted: white on red (ESC [ 0 ; 1 ; 37 ; 41 m) before its text.
    EXPECT_NE(ReadUntil(ends[0], "\x1b[0;1;37;41m-=> 15 besten", 3000)
                  .find("\x1b[0;1;37;41m-=> 15 besten"),
              std::string::npos);
    close(ends[0]);
    EXPECT_EQ(door.WaitForExit(3000), 0);
  }
}

// DORVANE_CALLER_KEYS=terminal, beside auto, as the shipped units set it:
// the caller's Down and Up move the menu, Home, F1, PgDn and Alt+F1 leave it
// where it is, each sent as a terminal sends it, in one write.
TEST_F(LineEndToEndTest, WithTerminalKeysTheCursorKeysMoveTheMenu) {
  WriteBoard();
  int ends[2];
  DoorRun::Options options = OnSocket(ends, "fd:", board.path());
  options.env = {"DORVANE_CALLER_KEYS=terminal", "DORVANE_CALLER_CHARSET=auto"};
  DoorRun door(options);
  close(ends[1]);
  ASSERT_TRUE(door.started());
  ASSERT_NE(ReadUntil(ends[0], kHomeScreenDrawn, 5000).find(kHomeScreenDrawn), std::string::npos);
  struct Step {
    std::string key;
    const char* highlighted;  // the entry then shown white on red, nullptr: none redrawn
  };
  const Step steps[] = {
      {"\x1b[B", "\x1b[0;1;37;41m-=> 15 besten"},   // Down
      {"\x1b[H", nullptr},                          // Home
      {"\x1bOP", nullptr},                          // F1
      {"\x1b[6~", nullptr},                         // PgDn
      {"\x1b[1;3P", nullptr},                       // Alt+F1
      {"\x1b[A", "\x1b[0;1;37;41m-=> 15 letzten"},  // Up
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key.substr(1));
    ASSERT_EQ(write(ends[0], step.key.data(), step.key.size()),
              static_cast<ssize_t>(step.key.size()));
    if (step.highlighted == nullptr) {
      EXPECT_EQ(ReadUntil(ends[0], "", 300), "") << "the menu did not move";
    } else {
      EXPECT_NE(ReadUntil(ends[0], step.highlighted, 3000).find(step.highlighted),
                std::string::npos);
    }
  }
  close(ends[0]);
  EXPECT_EQ(door.WaitForExit(3000), 0);
}

// Fifty doors at once log to one file, every session one whole line, each
// with how it ended; a signal's end too.
TEST_F(LineEndToEndTest, FiftyDoorsAtOnceAppendWholeLinesToOneLog) {
  WriteBoard();
  const std::string log = board.PathOf("sessions.log");
  constexpr int kDoors = 50;
  std::vector<std::array<int, 2>> sockets(kDoors);
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int n = 0; n < kDoors; ++n) {
    DoorRun::Options options = OnSocket(sockets[n].data(), "fd:", board.path());
    options.env = {"DORVANE_LOG=" + log};
    doors.push_back(std::make_unique<DoorRun>(options));
    close(sockets[n][1]);
  }
  for (int n = 0; n < kDoors; ++n)
    ASSERT_NE(ReadUntil(sockets[n][0], kHomeScreenDrawn, 10000).find(kHomeScreenDrawn),
              std::string::npos);
  // All of them end at one moment: the last by a signal, the others by a hang-up.
  kill(doors.back()->pid(), SIGTERM);
  for (int n = 0; n < kDoors - 1; ++n) close(sockets[n][0]);
  for (int n = 0; n < kDoors; ++n) doors[n]->WaitForExit(5000);
  close(sockets.back()[0]);

  std::ifstream in(log);
  int hang_ups = 0;
  int signals = 0;
  int lines = 0;
  for (std::string text; std::getline(in, text); ++lines) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("dorvane session start="), 0u);
    EXPECT_NE(text.find(" line=fd caller=unknown screens=none end="), std::string::npos);
    hang_ups += text.ends_with(" end=hangup");
    signals += text.ends_with(" end=signal signal=15");
  }
  EXPECT_EQ(lines, kDoors);
  EXPECT_EQ(hang_ups, kDoors - 1);
  EXPECT_EQ(signals, 1);
}

TEST_F(LineEndToEndTest, SighupIsALostCarrier) {
  WriteBoard();
  int ends[2];
  DoorRun::Options options = OnSocket(ends, "fd:", board.path());
  DoorRun door(options);
  close(ends[1]);
  ASSERT_TRUE(door.started());
  const std::string screen = ReadUntil(ends[0], kHomeScreenDrawn, 5000);
  ASSERT_NE(screen.find(kHomeScreenDrawn), std::string::npos) << "no home screen";
  ASSERT_TRUE(door.CatchesSighup());
  const Clock::time_point hang_up = Clock::now();
  kill(door.pid(), SIGHUP);
  EXPECT_EQ(door.WaitForExit(3000), 0);
  EXPECT_LT(MsSince(hang_up), 1000);
  close(ends[0]);
}

// The caller chooses the menu's last entry; the farewell sweeps for 7.6 s.
// A hang-up or SIGHUP during it ends the door with 0 within a second.
TEST_F(LineEndToEndTest, AHangUpDuringTheFarewellEndsTheDoorAtOnce) {
  WriteBoard();
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGHUP" : "the caller closes");
    int ends[2];
    DoorRun::Options options = OnSocket(ends, "fd:", board.path());
    DoorRun door(options);
    close(ends[1]);
    ASSERT_TRUE(door.started());
    ASSERT_NE(ReadUntil(ends[0], kHomeScreenDrawn, 5000).find(kHomeScreenDrawn), std::string::npos);
    ASSERT_TRUE(door.CatchesSighup());
    ASSERT_EQ(write(ends[0], "222\r", 4), 4);  // down to the last entry, Enter
    // The farewell's first letter, light grey: the sweep has begun.
    const std::string first_letter = "\x1b[12;16H ";
    ASSERT_NE(ReadUntil(ends[0], first_letter, 5000).find(first_letter), std::string::npos);
    const Clock::time_point hang_up = Clock::now();
    if (by_signal) {
      kill(door.pid(), SIGHUP);
    } else {
      close(ends[0]);
      ends[0] = -1;
    }
    EXPECT_EQ(door.WaitForExit(5000), 0);
    EXPECT_LT(MsSince(hang_up), 1000);
    if (ends[0] >= 0) close(ends[0]);
  }
}

// Board files that are no files: a FIFO as CONFIG.RA would make the read
// wait for ever, a socket would give an error DOS does not have. Both end
// the door at once with 5, access denied. A FIFO as EXITINFO.BBS counts as
// no EXITINFO.BBS: the door runs.
TEST_F(LineEndToEndTest, BoardFilesThatAreNoFilesAreAccessDenied) {
  struct Case {
    const char* name;
    const char* file;
    bool socket;
    int code;  // -1: the door runs
  };
  const Case cases[] = {
      {"a FIFO as CONFIG.RA", "CONFIG.RA", false, 5},
      {"a socket as CONFIG.RA", "CONFIG.RA", true, 5},
      {"a FIFO as LASTCALL.BBS", "LASTCALL.BBS", false, 5},
      {"a FIFO as EXITINFO.BBS", "EXITINFO.BBS", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::BoardFixture fifo_board;
    fifo_board.WriteConfig(fifo_board.path());
    fifo_board.WriteLastCalls({});
    fifo_board.WriteUsers({});
    const std::string path = fifo_board.PathOf(c.file);
    unlink(path.c_str());
    int listener = -1;
    if (c.socket) {
      listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listener, 1), 0);
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    }
    int ends[2];
    DoorRun::Options options = OnSocket(ends, "fd:", fifo_board.path());
    DoorRun door(options);
    close(ends[1]);
    ASSERT_TRUE(door.started());
    if (c.code >= 0) {
      EXPECT_EQ(door.WaitForExit(3000), c.code);
      EXPECT_NE(door.stderr_text.find("access denied"), std::string::npos) << door.stderr_text;
    } else {
      const std::string screen = ReadUntil(ends[0], kHomeScreenDrawn, 5000);
      EXPECT_NE(screen.find(kHomeScreenDrawn), std::string::npos) << "no home screen";
      close(ends[0]);
      ends[0] = -1;
      EXPECT_EQ(door.WaitForExit(3000), 0);
    }
    if (ends[0] >= 0) close(ends[0]);
    if (listener >= 0) close(listener);
  }
}

// A megabyte of Enters, each of which opens a screen, and then the end of
// input: the door ends within a second, whatever it has not read yet.
TEST_F(LineEndToEndTest, StdioEndsAtTheEndOfInputWhateverIsQueued) {
  WriteBoard();
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  constexpr int kFlood = 1 << 20;
  ASSERT_GE(fcntl(in[1], F_SETPIPE_SZ, kFlood), kFlood);
  DoorRun::Options options;
  options.line = "stdio";
  options.ra = board.path();
  options.stdin_fd = in[0];
  DoorRun door(options);
  close(in[0]);
  ASSERT_TRUE(door.started());
  const std::string enters(kFlood, '\r');
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  while (written < enters.size()) {
    const ssize_t n = write(in[1], enters.data() + written, enters.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(written, enters.size()) << "the pipe holds the whole megabyte";
  const Clock::time_point end_of_input = Clock::now();
  close(in[1]);
  EXPECT_EQ(door.WaitForExit(5000), 0);
  EXPECT_LT(MsSince(end_of_input), 1000);
}

TEST_F(LineEndToEndTest, StdioOnAPipe) {
  WriteBoard();
  for (bool ra_set : {false, true}) {
    SCOPED_TRACE(ra_set ? "on a board, input ends" : "RA not set");
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    DoorRun::Options options;
    options.line = "stdio";
    if (ra_set) options.ra = board.path();
    options.stdin_fd = in[0];
    DoorRun door(options);
    close(in[0]);
    ASSERT_TRUE(door.started());
    if (ra_set) {
      EXPECT_EQ(door.WaitForExit(300), -1) << "the door waits for the caller's key";
      close(in[1]);  // the caller's input ends
      EXPECT_EQ(door.WaitForExit(3000), 0);
      EXPECT_NE(door.stdout_text.find(kHomeScreenDrawn), std::string::npos);
      EXPECT_EQ(door.stdout_text.find("Variable RA"), std::string::npos) << "no local screen";
    } else {
      EXPECT_EQ(door.WaitForExit(3000), 0);
      EXPECT_EQ(door.stdout_text, "") << "the local screen is not drawn on the caller's line";
      close(in[1]);
    }
  }
}

TEST_F(LineEndToEndTest, StdioOnAPseudoTerminalIsRawForTheRunOnly) {
  WriteBoard();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    DoorRun::Options options;
    options.line = "stdio";
    options.ra = board.path();
    options.stdin_fd = slave;
    options.stdout_fd = slave;
    DoorRun door(options);
    ASSERT_TRUE(door.started());
    const std::string screen = ReadUntil(master, kHomeScreenDrawn, 5000);
    EXPECT_NE(screen.find(kHomeScreenDrawn), std::string::npos);
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while the door runs";
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    kill(door.pid(), SIGTERM);  // the sysop stops it: the restore steps run
    EXPECT_EQ(door.WaitForExit(3000), 128 + SIGTERM);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "blocking again";

  // The pseudo-terminal goes away under the door: a hang-up, exit code 0.
  {
    DoorRun::Options options;
    options.line = "stdio";
    options.ra = board.path();
    options.stdin_fd = slave;
    options.stdout_fd = slave;
    DoorRun door(options);
    ASSERT_TRUE(door.started());
    close(slave);
    const std::string screen = ReadUntil(master, kHomeScreenDrawn, 5000);
    EXPECT_NE(screen.find(kHomeScreenDrawn), std::string::npos);
    const Clock::time_point hang_up = Clock::now();
    close(master);
    EXPECT_EQ(door.WaitForExit(3000), 0);
    EXPECT_LT(MsSince(hang_up), 1000);
  }
}

TEST_F(LineEndToEndTest, TcpConnectsToTheBbs) {
  std::uint16_t port = 0;
  const int listener = testing_support::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  DoorRun::Options options;
  options.line = "tcp:127.0.0.1:" + std::to_string(port);
  DoorRun door(options);
  ASSERT_TRUE(door.started());
  EXPECT_EQ(door.WaitForExit(3000), 0);  // RA not set
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1) << "the door connected";
  const int caller = accept(listener, nullptr, nullptr);
  bool ended = false;
  EXPECT_EQ(ReadUntil(caller, "", 3000, &ended), "");
  EXPECT_TRUE(ended);
  close(caller);
  close(listener);
}

TEST_F(LineEndToEndTest, ListenWaitsForOneTelnetClient) {
  std::uint16_t port = 0;
  close(testing_support::ListenOnLoopback(&port));  // a port free a moment ago
  DoorRun::Options options;
  options.line = "listen:127.0.0.1:" + std::to_string(port);
  DoorRun door(options);
  ASSERT_TRUE(door.started());
  EXPECT_EQ(door.WaitForExit(200), -1) << "no client yet";
  int client = -1;
  const Clock::time_point start = Clock::now();
  while (client < 0 && MsSince(start) < 3000) {
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      client = -1;
      poll(nullptr, 0, 10);
    }
  }
  ASSERT_GE(client, 0);
  EXPECT_EQ(door.WaitForExit(3000), 0);  // RA not set
  bool ended = false;
  EXPECT_EQ(ReadUntil(client, "", 3000, &ended), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03")
      << "character mode, and nothing else";
  EXPECT_TRUE(ended);
  EXPECT_EQ(door.stdout_text, "") << "nothing printed while it waited";
  close(client);
}

// A board that writes DOOR32.SYS for the node and hands the caller's telnet
// socket over: the file's name in any case, the door on that socket.
TEST_F(LineEndToEndTest, Door32StartsTheDoorOnTheBoardsSocket) {
  WriteBoard();
  int ends[2];
  MakeSocketPair(ends);
  const std::string drop =
      "2\r\n" + std::to_string(ends[1]) +
      "\r\n38400\r\nZeq BBS 2.0\r\n1\r\nErika Muster\r\nEri\r\n100\r\n55\r\n1\r\n3\r\n";
  board.Write("NODE3/DOOR32.SYS", std::vector<std::uint8_t>(drop.begin(), drop.end()));
  DoorRun::Options options;
  options.line = "door32:" + board.path() + "/node3/door32.sys";
  options.ra = board.path();
  options.keep_fd = ends[1];
  DoorRun door(options);
  close(ends[1]);
  ASSERT_TRUE(door.started());
  const std::string screen = ReadUntil(ends[0], kHomeScreenDrawn, 5000);
  EXPECT_NE(screen.find(kHomeScreenDrawn), std::string::npos) << "no home screen";
  EXPECT_NE(screen.find("\xDF\xDF\xDF"), std::string::npos) << "CP437 as ever";
  // A telnet line: the client's commands are no keys, and "2" moves to the
  // second entry (white on red).
  ASSERT_EQ(write(ends[0],
                  "\xFF\xFB\x18"
                  "2",
                  4),
            4);
  const std::string moved = ReadUntil(ends[0], "-=> 15 besten Caller", 3000);
  EXPECT_NE(moved.find("\x1b[0;1;37;41m-=> 15 besten Caller"), std::string::npos) << moved;
  close(ends[0]);
  EXPECT_EQ(door.WaitForExit(3000), 0);
}

TEST_F(LineEndToEndTest, ABadDropFileOrSettingEndsWithCodeOneAndOneLine) {
  const std::string missing = board.path() + "/door32.sys";
  const std::string malformed = board.path() + "/bad/door32.sys";
  board.Write("bad/door32.sys", {'2', '\n', 'x', '\n'});
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string says;
  };
  const Case cases[] = {
      {"a missing drop file",
       {"DORVANE_LINE=door32:" + missing},
       missing + ": No such file or directory"},
      {"a handle that is no number",
       {"DORVANE_LINE=door32:" + malformed},
       malformed + " line 2: the comm handle must be a descriptor number"},
      {"an unknown charset",
       {"DORVANE_CALLER_CHARSET=latin1"},
       "DORVANE_CALLER_CHARSET=\"latin1\""},
      {"an unknown way of reading keys",
       {"DORVANE_CALLER_KEYS=arrows"},
       "DORVANE_CALLER_KEYS=\"arrows\""},
      {"an idle limit of 0", {"DORVANE_IDLE_S=0"}, "DORVANE_IDLE_S=\"0\""},
      {"an idle limit that is no number", {"DORVANE_IDLE_S=5min"}, "DORVANE_IDLE_S=\"5min\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun::Options options;
    options.env = c.env;
    options.line = "none";
    if (c.env[0].starts_with("DORVANE_LINE=")) options.line.clear();
    DoorRun door(options);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.WaitForExit(3000), 1);
    EXPECT_EQ(door.stderr_text.find('\n'), door.stderr_text.size() - 1) << door.stderr_text;
    EXPECT_NE(door.stderr_text.find(c.says), std::string::npos) << door.stderr_text;
    EXPECT_EQ(door.stdout_text, "") << "nothing drawn";
  }
}

// A caller who sends nothing gets the farewell after the idle limit and the
// door ends as through its quit entry.
TEST_F(LineEndToEndTest, AnIdleCallerGetsTheFarewell) {
  WriteBoard();
  int ends[2];
  DoorRun::Options options = OnSocket(ends, "fd:", board.path());
  options.env = {"DORVANE_IDLE_S=1"};
  DoorRun door(options);
  close(ends[1]);
  ASSERT_TRUE(door.started());
  const std::string screen = ReadUntil(ends[0], kHomeScreenDrawn, 5000);
  ASSERT_NE(screen.find(kHomeScreenDrawn), std::string::npos) << "no home screen";
  const Clock::time_point drawn = Clock::now();
  // Rows 1 to 23 cleared in white on black: the exit sequence has begun.
  const std::string farewell_start = "\x1b[0;1;37;40m\x1b[1;1H\x1b[K";
  const std::string until_farewell = ReadUntil(ends[0], farewell_start, 3000);
  EXPECT_NE(until_farewell.find(farewell_start), std::string::npos);
  EXPECT_GE(MsSince(drawn), 900) << "not before the limit";
  // The caller reads on to the end of the run.
  bool ended = false;
  const std::string rest = ReadUntil(ends[0], "", 15000, &ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(door.WaitForExit(3000), 0);
  testing_support::CallerTerminal caller;
  caller.Feed(screen + until_farewell + rest);
  std::u32string row;
  for (int column = 21; column <= 51; ++column) row += caller.Cell(column, 12).glyph;
  EXPECT_TRUE(row == U"Zeq-Dorvane V1.3\u00DF by Tomble/Zeq") << "the farewell's text on row 12";
  EXPECT_EQ(rest.substr(rest.size() - 12), "\x1b[0;2;37;40m") << "the last sequence of the run";
  close(ends[0]);
}

}  // namespace
