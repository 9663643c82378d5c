// What the recipes' tests share: the door installed into a temporary prefix
// as a sysop installs it, the sample board there, telnet clients on
// pseudo-terminals, and one short session through the door as a caller
// goes through it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/loopback.h"
#include "support/process.h"

namespace recipes {

using testing_support::ConnectTo;
using testing_support::FreePort;
using testing_support::Peer;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::RunCommand;

// The last menu entry: once it has arrived, the door waits for a key at home.
inline constexpr std::string_view kHome = "Zeq-Dorvane beenden";
// The sample board's top caller, first in the top-callers list.
inline constexpr std::string_view kTopCaller = "HDK";
// What a telnet client gets first from a door that asks for character mode:
// IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO SUPPRESS-GO-AHEAD.
inline constexpr std::string_view kCharacterMode = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";

// The project installed with cmake --install into a temporary prefix, once
// for the whole test program, with the sample board it writes there.
class Installed {
 public:
  static const Installed& Get() {
    static const Installed installed;
    return installed;
  }
  const std::string& prefix() const { return prefix_; }
  std::string Path(std::string_view relative) const {
    return prefix_ + "/" + std::string(relative);
  }
  std::string door() const { return Path("bin/dorvane"); }
  std::string board() const { return Path("share/dorvane/examples/board"); }
  std::string unit(std::string_view name) const {
    return Path("lib/systemd/system/" + std::string(name));
  }
  bool ok() const { return ok_; }
  // A command line of the docs, with the package's /usr paths moved to the
  // prefix.
  std::string Relocated(std::string text) const {
    for (const char* dir : {"/usr/libexec/dorvane/", "/usr/share/dorvane/",
                            "/usr/share/dorvane-web/", "/usr/bin/dorvane"}) {
      const std::string from(dir);
      const std::string to = prefix_ + from.substr(4);
      for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    }
    return text;
  }

 private:
  Installed() {
    std::string pattern = (std::filesystem::temp_directory_path() / "recipes-XXXXXX").string();
    prefix_ = mkdtemp(pattern.data());
    const auto install = RunCommand({CMAKE_COMMAND, "--install", BINARY_DIR, "--prefix", prefix_});
    ok_ = install.code == 0;
    if (!ok_) ADD_FAILURE() << install.out << install.err;
  }
  ~Installed() {
    std::error_code ignored;
    std::filesystem::remove_all(prefix_, ignored);
  }
  std::string prefix_;
  bool ok_ = false;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits a command line at blanks (the examples quote nothing).
inline std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

// The keys of a unit file's sections, the last value of each ("Environment"
// gathers all of its values).
inline std::map<std::string, std::string> UnitKeys(const std::string& path) {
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

// systemd-socket-activate listening where a socket unit's ListenStream=
// says (a loopback port, or a path for a local socket), as systemd does for
// the unit: with accept, one command for each connection with the
// connection as its standard input and output (Accept=yes); without, one
// command for all, started at the first connection, with the listening
// socket as its standard input (Accept=no, for a server's --inetd).
class SocketActivator {
 public:
  SocketActivator(const std::string& listen, bool accept, const std::vector<std::string>& env,
                  const std::vector<std::string>& command) {
    std::vector<std::string> argv = {Path(), "--listen=" + listen};
    if (accept) argv.push_back("--accept");
    argv.push_back("--inetd");
    for (const std::string& e : env) argv.push_back("--setenv=" + e);
    argv.insert(argv.end(), command.begin(), command.end());
    process_ = std::make_unique<Process>(argv, std::vector<std::string>{});
    // Callers may come once it says it listens.
    const auto start = std::chrono::steady_clock::now();
    while (process_->stderr_text.find("Listening on") == std::string::npos &&
           testing_support::MsSince(start) < 3000)
      process_->WaitForExit(20);
  }
  // On a loopback port, one command for each connection.
  SocketActivator(std::uint16_t port, const std::vector<std::string>& env,
                  const std::vector<std::string>& command)
      : SocketActivator("127.0.0.1:" + std::to_string(port), true, env, command) {}
  ~SocketActivator() {
    kill(process_->pid(), SIGTERM);
    process_->WaitForExit(3000);
  }
  static std::string Path() {
    std::string path = RunCommand({"sh", "-c", "command -v systemd-socket-activate"}).out;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }
  pid_t pid() const { return process_->pid(); }
  // What it logged: one line for each connection and each door's end.
  std::string Log() {
    process_->WaitForExit(0);
    return process_->stderr_text;
  }

 private:
  std::unique_ptr<Process> process_;
};

inline int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The doors' ends that systemd-socket-activate logged, once n have come.
inline std::string WaitForEnds(SocketActivator& activator, int n, int timeout_ms = 3000) {
  const auto start = std::chrono::steady_clock::now();
  std::string log;
  while (Count(log = activator.Log(), "died with code") < n &&
         testing_support::MsSince(start) < timeout_ms)
    poll(nullptr, 0, 20);
  return log;
}

// A plain telnet client on a pseudo-terminal of its own, as a caller runs
// it; what it shows arrives on the terminal's master side.
class TelnetClient {
 public:
  explicit TelnetClient(std::uint16_t port)
      : process_({Telnet(), "127.0.0.1", std::to_string(port)}, {}, ProcessOptions{.on_pty = true}),
        screen_(process_.pty(), false) {}
  static std::string Telnet() {
    std::string path = RunCommand({"sh", "-c", "command -v telnet"}).out;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }
  static bool Available() { return !Telnet().empty(); }

  bool started() const { return process_.started(); }
  Peer& screen() { return screen_; }
  void Type(std::string_view keys) { screen_.Send(keys); }
  // The client's own end: it leaves when its connection closes.
  int WaitForExit(int timeout_ms) { return process_.WaitForExit(timeout_ms); }
  pid_t pid() const { return process_.pid(); }

 private:
  Process process_;
  Peer screen_;
};

// A caller's short session on the sample board: the home screen, one key
// alone moves the highlight (the client sends keys one by one), Enter opens
// the top callers, a key brings the home screen back, and the last entry
// ends the door through its farewell. With line_closes, the caller's end
// must see the line close when the door is gone.
inline void GoThroughSession(Peer& caller, const char* who, bool line_closes = true) {
  SCOPED_TRACE(who);
  ASSERT_TRUE(caller.ReadUntil(kHome, 8000)) << "no home screen";
  caller.Forget();
  caller.Send("2");
  ASSERT_TRUE(caller.ReadUntil("15 besten Caller", 3000)) << "a single key did not arrive";
  caller.Forget();
  caller.Send("\r");
  ASSERT_TRUE(caller.ReadUntil(kTopCaller, 5000)) << "no top callers";
  ASSERT_TRUE(caller.ReadUntil("irgendeine Taste", 3000));
  caller.Forget();
  caller.Send(" ");
  ASSERT_TRUE(caller.ReadUntil(kHome, 3000));
  caller.Forget();
  caller.Send("2");
  ASSERT_TRUE(caller.ReadUntil("Caller-Liste", 3000));
  caller.Forget();
  caller.Send("2");
  ASSERT_TRUE(caller.ReadUntil("beenden", 3000));
  caller.Forget();
  caller.Send("\r");
  // The farewell sweeps its letters one by one, each in its colour; then the
  // door ends and the connection with it.
  EXPECT_TRUE(caller.ReadUntil("\x1b[12;16H", 5000)) << "no farewell on row 12";
  if (line_closes) {
    EXPECT_TRUE(caller.ReadToEnd(15000)) << "the door did not end";
  }
}

}  // namespace recipes
