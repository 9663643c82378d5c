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

// The keys of a unit file's sections, the last value of each ("Environment"
// gathers all of its values).
std::map<std::string, std::string> UnitKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  const std::string text = ReadText(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    keys[key] = key == "Environment" && keys.count(key) ? keys[key] + " " + value : value;
  }
  return keys;
}

// systemd-socket-activate listening on a loopback port, starting a command
// for each connection with the connection as its standard input and output.
class SocketActivator {
 public:
  SocketActivator(std::uint16_t port, const std::vector<std::string>& env,
                  const std::vector<std::string>& command) {
    std::vector<std::string> argv = {Path(), "--listen=127.0.0.1:" + std::to_string(port),
                                     "--accept", "--inetd"};
    for (const std::string& e : env) argv.push_back("--setenv=" + e);
    argv.insert(argv.end(), command.begin(), command.end());
    process_ = std::make_unique<Process>(argv, std::vector<std::string>{});
    // Callers may come once it says it listens.
    const auto start = std::chrono::steady_clock::now();
    while (process_->stderr_text.find("Listening on") == std::string::npos &&
           testing_support::MsSince(start) < 3000)
      process_->WaitForExit(20);
  }
  ~SocketActivator() {
    kill(process_->pid(), SIGTERM);
    process_->WaitForExit(3000);
  }
  static std::string Path() {
    std::string path = RunCommand({"sh", "-c", "command -v systemd-socket-activate"}).out;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }
  // What it logged: one line for each connection and each door's end.
  std::string Log() {
    process_->WaitForExit(0);
    return process_->stderr_text;
  }

 private:
  std::unique_ptr<Process> process_;
};

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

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

// The doors' ends that systemd-socket-activate logged, once n have come.
std::string WaitForEnds(SocketActivator& activator, int n) {
  const auto start = std::chrono::steady_clock::now();
  std::string log;
  while (Count(log = activator.Log(), "died with code") < n &&
         testing_support::MsSince(start) < 3000)
    poll(nullptr, 0, 20);
  return log;
}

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
  EXPECT_EQ(Count(log, " line=telnet-negotiate "), 3) << log;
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

}  // namespace
}  // namespace recipes
