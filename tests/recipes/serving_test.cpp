// Serving the door on a TCP port, as docs/serving.md shows: the shipped
// systemd units (their command run by systemd-socket-activate, which hands
// each connection over as systemd does with Accept=yes) and the inetd line,
// with plain telnet clients as the callers.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>

#include "tests/recipes/recipes.h"

namespace recipes {
namespace {

class ServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SocketActivator::Path().empty())
      GTEST_SKIP() << "systemd-socket-activate (Debian package systemd) is not installed";
    if (!TelnetClient::Available()) GTEST_SKIP() << "no telnet client (Debian package telnet)";
    ASSERT_TRUE(Installed::Get().ok());
  }
};

// What an auto-charset door asks a caller's terminal: where the cursor is,
// before and after a test character (U+00E4 in UTF-8).
constexpr std::string_view kCharsetQuestion = "\x1b[6n\xC3\xA4\x1b[6n";
// "auswählen" of the home screen's help line, as a UTF-8 terminal gets it
// and as CP437.
constexpr std::string_view kUtf8Umlaut = "ausw\xC3\xA4hlen";
constexpr std::string_view kCp437Umlaut = "ausw\x84hlen";

TEST_F(ServingTest, TheSystemdUnitsServeThreeTelnetCallersAtOnce) {
  const auto socket = UnitKeys(Installed::Get().unit("dorvane-telnet.socket"));
  EXPECT_EQ(socket.at("Accept"), "yes") << "one door per connection";
  EXPECT_EQ(socket.at("ListenStream"), "2323");
  const auto service = UnitKeys(Installed::Get().unit("dorvane-telnet@.service"));
  EXPECT_EQ(service.at("StandardInput"), "socket");
  EXPECT_EQ(service.at("StandardOutput"), "journal") << "nothing but the screens for the caller";
  EXPECT_EQ(service.at("StandardError"), "journal");

  // The installed unit's command (which names the door installed with it)
  // and environment as they stand, on the test's port, with the sample
  // board in place of the unit's RA and an idle limit of 3 s in place of
  // its 300.
  std::vector<std::string> env;
  for (const std::string& assignment : Words(service.at("Environment"))) {
    if (assignment.starts_with("RA="))
      env.push_back("RA=" + Installed::Get().board());
    else if (assignment.starts_with("DORVANE_IDLE_S="))
      env.push_back("DORVANE_IDLE_S=3");
    else
      env.push_back(assignment);
  }
  EXPECT_EQ(Count(service.at("Environment"), "DORVANE_IDLE_S=300"), 1)
      << "the unit drops a silent caller";
  const std::uint16_t port = FreePort();
  const std::vector<std::string> command = Words(service.at("ExecStart"));
  SocketActivator activator(port, env, command);

  std::vector<std::unique_ptr<TelnetClient>> callers;
  for (int n = 0; n < 3; ++n) {
    callers.push_back(std::make_unique<TelnetClient>(port));
    ASSERT_TRUE(callers.back()->started());
  }
  // The first caller's terminal shows UTF-8 and answers the door's question
  // as such a terminal does (the test character took one column); the
  // others answer nothing, as a terminal that does not report its cursor.
  ASSERT_TRUE(callers[0]->screen().ReadUntil(kCharsetQuestion, 8000));
  callers[0]->Type("\x1b[5;10R\x1b[5;11R");
  // All three at their home screens at the same time: three doors.
  for (auto& caller : callers) ASSERT_TRUE(caller->screen().ReadUntil(kHome, 8000));
  EXPECT_NE(callers[0]->screen().received.find(kUtf8Umlaut), std::string::npos);
  EXPECT_NE(callers[1]->screen().received.find(kCp437Umlaut), std::string::npos);
  // The second goes down with its cursor key, one key with the unit's
  // DORVANE_CALLER_KEYS (its bytes alone would be ESC, "[", "B": Enter would
  // open the last callers), looks at the top callers and hangs up there;
  // the third says nothing at home; the first goes through a whole session
  // meanwhile.
  callers[1]->Type("\x1b[B\r");
  EXPECT_TRUE(callers[1]->screen().ReadUntil(kTopCaller, 5000));
  kill(callers[1]->pid(), SIGKILL);
  GoThroughSession(callers[0]->screen(), "the first caller leaves through the menu");
  EXPECT_EQ(callers[0]->WaitForExit(3000), 0) << "the door ended and the connection closed";
  // The silent one gets the farewell after the idle limit, and the door
  // closes the connection: its place is free.
  EXPECT_TRUE(callers[2]->screen().ReadUntil("\x1b[12;16H", 8000)) << "no farewell";
  EXPECT_EQ(callers[2]->WaitForExit(10000), 0) << "the silent caller's door did not end";

  const std::string log = WaitForEnds(activator, 3);
  EXPECT_EQ(Count(log, "Connection from"), 3) << log;
  EXPECT_EQ(Count(log, "died with code 0"), 3) << "each door ended with 0\n" << log;
  // The doors' standard error, the journal under systemd: a line a caller
  // with how the session ended.
  EXPECT_EQ(Count(log, "dorvane session start="), 3) << log;
  // Each with the way in and the caller's address, and without the names of
  // EXITINFO.BBS, which holds the board's last caller, not the one on line.
  EXPECT_EQ(Count(log, " line=telnet-negotiate via=telnet peer=127.0.0.1:"), 3) << log;
  EXPECT_EQ(Count(log, " caller=unknown screens="), 3) << log;
  EXPECT_EQ(Count(log, "screens=top end=quit"), 1) << log;
  EXPECT_EQ(Count(log, "screens=top end=hangup"), 1) << log;
  EXPECT_EQ(Count(log, "screens=none end=idle"), 1) << log;
}

// The inetd line's program and arguments, with standard error on the
// connection as inetd leaves it: a caller on a board whose files are missing
// gets the door's questions of the client and its terminal and nothing else,
// not the error line, and the door's exit code reaches the server.
TEST_F(ServingTest, TheInetdLineServesACallerAndKeepsErrorLinesOffTheConnection) {
  const std::string text = ReadText(Installed::Get().Path("share/dorvane/serving/inetd.conf"));
  std::string entry;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (text[start] != '#' && end > start) entry = text.substr(start, end - start);
  const std::vector<std::string> fields = Words(entry);
  ASSERT_GE(fields.size(), 7u) << entry;
  EXPECT_EQ(fields[0], "2323");
  EXPECT_EQ(fields[1], "stream");
  EXPECT_EQ(fields[3], "nowait") << "one door per connection";

  for (bool board_there : {true, false}) {
    SCOPED_TRACE(board_there ? "the sample board" : "no board files");
    // fields[5] is the program, fields[6...] its argv from argv[0] on; the
    // board's directory takes the place of the example's.
    std::vector<std::string> command = {"/bin/sh", "-c", "exec 2>&1; exec \"$0\" \"$@\"",
                                        fields[5]};
    for (std::size_t i = 7; i < fields.size(); ++i)
      command.push_back(fields[i] == "RA=/srv/bbs/ra"
                            ? "RA=" + (board_there ? Installed::Get().board() : "/nonexistent")
                            : fields[i]);
    const std::uint16_t port = FreePort();
    SocketActivator activator(port, {}, command);
    if (board_there) {
      TelnetClient caller(port);
      ASSERT_TRUE(caller.started());
      GoThroughSession(caller.screen(), "an inetd caller");
      EXPECT_EQ(caller.WaitForExit(8000), 0);
      EXPECT_EQ(caller.screen().received.find("dorvane session"), std::string::npos)
          << "the session's line goes to the system log, not to the caller";
      EXPECT_EQ(Count(WaitForEnds(activator, 1), "died with code 0"), 1);
    } else {
      Peer caller(ConnectTo(port));
      ASSERT_GE(caller.fd(), 0);
      EXPECT_TRUE(caller.ReadToEnd(5000));
      // Character mode, the charset question, and the two test bytes taken
      // away again for a terminal that did not answer.
      EXPECT_EQ(caller.received,
                std::string(kCharacterMode) + std::string(kCharsetQuestion) + "\b\b  \b\b");
      EXPECT_EQ(Count(WaitForEnds(activator, 1), "died with code 3"), 1)
          << "path not found, as the server sees it";
    }
  }
}

// The lines of a recipe in a page of docs/: the indented lines from the
// one that begins with first up to the one that begins with end.
std::vector<std::string> RecipeLines(const std::string& page, const std::string& first,
                                     const std::string& end) {
  const std::string text = ReadText(std::string(SOURCE_DIR) + "/docs/" + page);
  std::vector<std::string> lines;
  bool in = false;
  std::size_t start = 0;
  for (std::size_t stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1) {
    std::string line = text.substr(start, stop - start);
    if (!line.starts_with("    ")) {
      if (in) break;
      continue;
    }
    line = line.substr(4);
    if (line.starts_with(first)) in = true;
    if (in && line.starts_with(end)) break;
    if (in) lines.push_back(line);
  }
  return lines;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// serving.md's second board: its commands as written, in a folder that
// stands in for /etc/systemd/system, with the test's port and the sample
// board; systemd takes the units with their drop-ins, and a caller on the
// port the socket's drop-in names gets the second board's door.
TEST_F(ServingTest, ASecondBoardOnAPortOfItsOwn) {
  std::string pattern = (std::filesystem::temp_directory_path() / "etc-XXXXXX").string();
  const std::string etc = mkdtemp(pattern.data());
  const std::string units = Installed::Get().Path("lib/systemd/system");
  const std::uint16_t port = FreePort();
  const std::vector<std::string> recipe = RecipeLines(
      "serving.md", "cp /usr/lib/systemd/system/dorvane-telnet.socket", "systemctl daemon-reload");
  ASSERT_EQ(recipe.size(), 5u);
  for (std::string line : recipe) {
    line = Replaced(line, "/etc/systemd/system", etc);
    line = Replaced(line, "/usr/lib/systemd/system", units);
    line = Replaced(line, "2424", std::to_string(port));
    line = Replaced(line, "/srv/bbs2/ra", Installed::Get().board());
    const auto ran = RunCommand({"sh", "-c", line});
    ASSERT_EQ(ran.code, 0) << line << ": " << ran.err;
  }
  const auto verify = RunCommand({"systemd-analyze", "verify", etc + "/dorvane-board2.socket",
                                  etc + "/dorvane-board2@.service"},
                                 {"SYSTEMD_UNIT_PATH=" + etc + ":" + units + ":",
                                  "MANPATH=" + Installed::Get().Path("share/man")});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_EQ(verify.out + verify.err, "");

  // The socket's port from its drop-in; the service's command and
  // environment, its drop-in's RA last.
  const auto socket_dropin = UnitKeys(etc + "/dorvane-board2.socket.d/port.conf");
  EXPECT_EQ(socket_dropin.at("ListenStream"), std::to_string(port));
  const auto service = UnitKeys(etc + "/dorvane-board2@.service");
  const auto board = UnitKeys(etc + "/dorvane-board2@.service.d/board.conf");
  std::vector<std::string> env = Words(service.at("Environment") + " " + board.at("Environment"));
  SocketActivator activator(port, env, Words(service.at("ExecStart")));
  TelnetClient caller(port);
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(caller.screen().ReadUntil(kHome, 8000)) << "no door on the second board's port";
  caller.Type("8\r");
  EXPECT_EQ(caller.WaitForExit(15000), 0);
  std::filesystem::remove_all(etc);
}

// The shipped logrotate snippet, with the test's log and the test's user,
// run by logrotate twice: a door on line during the first rotation writes
// its line into the rotated file, the next door makes the new log, and the
// second rotation compresses the first.
TEST_F(ServingTest, TheLogrotateSnippetRotatesTheSessionLog) {
  if (!testing_support::HaveProgram("logrotate"))
    GTEST_SKIP() << "logrotate (Debian package logrotate) is not installed";
  std::string pattern = (std::filesystem::temp_directory_path() / "logs-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string log = dir + "/dorvane.log";
  std::string conf = ReadText(Installed::Get().Path("share/dorvane/serving/logrotate.conf"));
  ASSERT_NE(conf.find("/srv/bbs/logs/dorvane.log {"), std::string::npos) << conf;
  conf = Replaced(conf, "/srv/bbs/logs/dorvane.log", log);
  const std::string user = RunCommand({"id", "-un"}).out;
  const std::string group = RunCommand({"id", "-gn"}).out;
  conf = Replaced(
      conf, "create 0640 bbs bbs",
      "create 0640 " + user.substr(0, user.size() - 1) + " " + group.substr(0, group.size() - 1));
  std::ofstream(dir + "/dorvane.conf") << conf;
  const auto rotate = [&] {
    return RunCommand({"logrotate", "--force", "--state", dir + "/state", dir + "/dorvane.conf"});
  };
  // A caller's session on a socket: the line is written at its end.
  struct Door {
    std::unique_ptr<Process> process;
    std::unique_ptr<Peer> caller;
  };
  const auto start_door = [&] {
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    Door door{std::make_unique<Process>(
                  std::vector<std::string>{Installed::Get().door(), "1", "38400"},
                  std::vector<std::string>{"RA=" + Installed::Get().board(),
                                           "DORVANE_LINE=fd:" + std::to_string(ends[1]),
                                           "DORVANE_LOG=" + log},
                  ProcessOptions{.keep_fd = ends[1]}),
              std::make_unique<Peer>(ends[0])};
    close(ends[1]);
    EXPECT_TRUE(door.caller->ReadUntil(kHome, 5000));
    return door;
  };
  const auto hang_up = [](Door& door) {
    door.caller->Close();
    EXPECT_EQ(door.process->WaitForExit(5000), 0);
  };
  Door first = start_door();
  hang_up(first);
  Door on_line = start_door();
  const auto first_rotation = rotate();
  ASSERT_EQ(first_rotation.code, 0) << first_rotation.err;
  hang_up(on_line);
  Door next = start_door();
  hang_up(next);
  const int count_one = Count(ReadText(log + ".1"), "dorvane session start=");
  EXPECT_EQ(count_one, 2) << "the first door's line and the one on line during the rotation";
  EXPECT_EQ(Count(ReadText(log), "dorvane session start="), 1) << "the next door's, in a new log";
  const auto second_rotation = rotate();
  ASSERT_EQ(second_rotation.code, 0) << second_rotation.err;
  EXPECT_TRUE(std::filesystem::exists(log + ".2.gz")) << "compressed a rotation later";
  EXPECT_EQ(Count(ReadText(log + ".1"), "dorvane session start="), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace recipes
