// How a Linux board starts a native door, as docs/bbs-doors.md shows: the
// caller's socket handed over as a descriptor (its number in the door's
// command line or in the environment), the door on standard input and
// output (pipes or a pseudo-terminal), and a local TCP port the board
// hands the caller over on. Each runs a caller's session to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>

#include "tests/recipes/recipes.h"

namespace recipes {
namespace {

class BbsDoorsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Installed::Get().ok()); }
  std::string Board() const { return "RA=" + Installed::Get().board(); }
};

// The board's door command line, with its placeholder for the socket's
// descriptor (%H here) filled in, run through sh as boards run it; the
// socket is descriptor 5 of the door.
TEST_F(BbsDoorsTest, TheCallersSocketHandedOverAsADescriptor) {
  struct Case {
    const char* name;
    std::string command;  // %H: the descriptor
    std::string env;      // what the board sets besides
  };
  const Case cases[] = {
      {"the number in the command line, a telnet connection",
       "env DORVANE_LINE=telnet:%H " + Board() + " " + Installed::Get().door() + " 1 38400", ""},
      {"the number in the environment, a raw connection",
       "DORVANE_LINE=fd:$DOOR_SOCKET exec " + Installed::Get().door() + " 1 38400",
       "DOOR_SOCKET=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    if (ends[1] != 5) {
      ASSERT_EQ(dup3(ends[1], 5, O_CLOEXEC), 5);
      close(ends[1]);
    }
    std::string command = c.command;
    if (const std::size_t at = command.find("%H"); at != std::string::npos)
      command.replace(at, 2, "5");
    std::vector<std::string> env = {Board()};
    if (!c.env.empty()) env.push_back(c.env);
    Process door({"/bin/sh", "-c", command}, env, ProcessOptions{.keep_fd = 5});
    close(5);
    ASSERT_TRUE(door.started());
    Peer caller(ends[0]);
    GoThroughSession(caller, "the caller");
    EXPECT_EQ(door.WaitForExit(3000), 0) << door.stderr_text;
  }
}

TEST_F(BbsDoorsTest, TheDoorOnStandardInputAndOutput) {
  // Two pipes, as a board that relays a door's output to its caller.
  {
    int to_door[2], from_door[2];
    ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
    Process door({Installed::Get().door(), "1", "38400"}, {"DORVANE_LINE=stdio", Board()},
                 ProcessOptions{.stdin_fd = to_door[0], .stdout_fd = from_door[1]});
    close(to_door[0]);
    close(from_door[1]);
    ASSERT_TRUE(door.started());
    // Keys in by one pipe, screens out by the other.
    Peer screens(from_door[0]);
    Peer keys(to_door[1]);
    ASSERT_TRUE(screens.ReadUntil(kHome, 8000));
    keys.Send("2\r");
    EXPECT_TRUE(screens.ReadUntil(kTopCaller, 5000));
    keys.Close();  // the caller has gone: the input ends
    EXPECT_EQ(door.WaitForExit(3000), 0);
  }
  // A pseudo-terminal, as a board that runs doors on one.
  {
    Process door({Installed::Get().door(), "1", "38400"}, {"DORVANE_LINE=stdio", Board()},
                 ProcessOptions{.on_pty = true});
    ASSERT_TRUE(door.started());
    Peer caller(door.pty(), false);
    GoThroughSession(caller, "on a pseudo-terminal");
    EXPECT_EQ(door.WaitForExit(3000), 0);
  }
  // Started without its arguments, the door's usage goes to standard error,
  // not to the caller.
  {
    int from_door[2];
    int to_door[2];
    ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
    Process door({Installed::Get().door()}, {"DORVANE_LINE=stdio", Board()},
                 ProcessOptions{.stdin_fd = to_door[0], .stdout_fd = from_door[1]});
    close(from_door[1]);
    close(to_door[0]);
    Peer keys(to_door[1]);
    Peer caller(from_door[0]);
    EXPECT_EQ(door.WaitForExit(3000), 0);
    EXPECT_TRUE(caller.ReadToEnd(3000));
    EXPECT_EQ(caller.received, "");
    EXPECT_NE(door.stderr_text.find(" DORVANE.EXE <com> <Baud> [-r]\n"), std::string::npos)
        << door.stderr_text;
  }
}

// The DOOR32.SYS recipe of docs/line.md as the page has it: its script,
// with the package's paths moved to the prefix and the board's folders to
// the test's, started as the board starts it with the node's number, for the
// page's drop file (a telnet caller on socket 5 of node 1).
TEST_F(BbsDoorsTest, ABoardThatWritesDoor32Sys) {
  const std::string page = ReadText(SOURCE_DIR "/docs/line.md");
  const std::size_t recipe = page.find("## A Linux board that writes DOOR32.SYS");
  ASSERT_NE(recipe, std::string::npos);
  const std::size_t script_start = page.find("```sh\n", recipe) + 6;
  std::string script = page.substr(script_start, page.find("```", script_start) - script_start);
  const std::size_t drop_start = page.find("reads, line by line:\n\n", recipe) + 22;
  std::string drop;
  for (std::size_t at = drop_start; page.compare(at, 4, "    ") == 0;) {
    const std::size_t end = page.find('\n', at);
    drop += page.substr(at + 4, end - at - 4) + "\r\n";
    at = end + 1;
  }
  ASSERT_EQ(drop.substr(0, 6), "2\r\n5\r\n") << "a telnet caller on socket 5: " << drop;

  std::string pattern = (std::filesystem::temp_directory_path() / "door32-XXXXXX").string();
  const std::string bbs = mkdtemp(pattern.data());
  std::filesystem::create_directories(bbs + "/NODE1");
  std::ofstream(bbs + "/NODE1/DOOR32.SYS") << drop;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"/bbs/ra", Installed::Get().board()},
        {"/bbs/node", bbs + "/node"}})
    for (std::size_t at; (at = script.find(from)) != std::string::npos;)
      script.replace(at, from.size(), to);
  script = Installed::Get().Relocated(script);
  std::ofstream(bbs + "/dorvane.sh") << script;

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  if (ends[1] != 5) {
    ASSERT_EQ(dup3(ends[1], 5, O_CLOEXEC), 5);
    close(ends[1]);
  }
  Process door({"/bin/sh", bbs + "/dorvane.sh", "1"}, {}, ProcessOptions{.keep_fd = 5});
  close(5);
  ASSERT_TRUE(door.started());
  Peer caller(ends[0]);
  GoThroughSession(caller, "the board's caller on node 1");
  EXPECT_EQ(door.WaitForExit(3000), 0) << door.stderr_text << script;
  std::error_code ignored;
  std::filesystem::remove_all(bbs, ignored);
}

// The board listens on a local port, starts the door with its address, and
// passes the caller's bytes through the connection the door makes.
TEST_F(BbsDoorsTest, TheDoorConnectsToALocalPort) {
  std::uint16_t port = 0;
  const int listener = testing_support::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  const std::string line = "DORVANE_LINE=tcp:127.0.0.1:" + std::to_string(port);
  Process door({Installed::Get().door(), "1", "38400"}, {line, Board()});
  ASSERT_TRUE(door.started());
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1) << "the door connected";
  Peer caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  close(listener);
  GoThroughSession(caller, "through the local port");
  EXPECT_EQ(door.WaitForExit(3000), 0);
}

}  // namespace
}  // namespace recipes
