// Callers by SSH, as docs/serving.md shows them: Debian's sshd on a loopback
// port of its own (its own host key and configuration in a temporary folder,
// Debian's defaults beside the shipped drop-in, which is adapted only in the
// account's name and the installed paths), a throwaway account made with
// the page's commands and removed again, and the real ssh client on a
// pseudo-terminal as the caller. Beside it the login shell alone, which
// must take the board from its settings file and nothing from its caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "support/caller_terminal.h"
#include "support/terminal_job.h"
#include "tests/recipes/recipes.h"

namespace recipes {
namespace {

namespace fs = std::filesystem;
using testing_support::CallerTerminal;
using testing_support::CompareCells;
using testing_support::RowText;
using testing_support::ShownCell;

// The home screen is whole once its last entry is: the door draws it last.
constexpr int kLastEntryRow = 12;
constexpr std::string_view kLastEntry = "-=> Zeq-Dorvane beenden   <=-";
constexpr std::string_view kLastEntryEnglish = "-=> quit Zeq-Dorvane      <=-";
// A list is whole once its prompt is ("drücke" has a letter beyond ASCII).
constexpr int kPromptRow = 22;
constexpr std::string_view kListPrompt = "irgendeine Taste<";
// "auswählen" of the home screen's help line, as a UTF-8 terminal gets it.
constexpr std::string_view kUtf8Umlaut = "ausw\xC3\xA4hlen";
constexpr std::string_view kCursorDown = "\x1b[B";

std::string Program(const std::string& name) {
  std::string path = RunCommand({"sh", "-c", "command -v \"$0\"", name}).out;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Replaces every occurrence of from in text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A command line with the words given replaced where they stand alone (an
// account's or a group's name), joined again with single blanks.
std::string WordsReplaced(const std::string& line,
                          const std::vector<std::pair<std::string, std::string>>& words) {
  std::string out;
  for (std::string word : Words(line)) {
    for (const auto& [from, to] : words)
      if (word == from) word = to;
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// The first code line (four blanks or more in, as in a list's item) of a
// page's text that starts so, without its indent.
std::string CodeLine(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent >= 4 && indent != std::string::npos &&
        line.compare(indent, start.size(), start) == 0)
      return line.substr(indent);
  }
  return "";
}

// A program on a pseudo-terminal of 80x25, as a caller's terminal runs it:
// libvterm decodes what it shows, as UTF-8, and what the terminal answers
// (the door's cursor question) goes back up, as a terminal sends it, unless
// told otherwise.
class TerminalCaller {
 public:
  explicit TerminalCaller(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {}, bool answers = true)
      : process_(argv, env, ProcessOptions{.on_pty = true}), answers_(answers) {
    screen.Reset();
  }
  bool started() const { return process_.started(); }
  Process& process() { return process_; }

  // Reads what the terminal shows until ready() holds (true), the time is
  // up or the program has closed the terminal (false).
  bool Pump(const std::function<bool()>& ready, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
      const int left = timeout_ms - testing_support::MsSince(start);
      if (left <= 0 || ended_) return false;
      pollfd p{process_.pty(), POLLIN, 0};
      if (poll(&p, 1, std::min(left, 20)) <= 0) continue;
      char bytes[4096];
      const ssize_t n = read(process_.pty(), bytes, sizeof bytes);
      if (n <= 0) {
        ended_ = true;
        continue;
      }
      const std::string_view got(bytes, static_cast<std::size_t>(n));
      received += got;
      screen.FeedUtf8(got);
      const std::string answers = screen.TakeAnswers();
      if (answers_) Type(answers);
    }
    return true;
  }
  bool Shows(int row, std::string_view text, int timeout_ms = 8000) {
    return Pump([&] { return RowText(screen, row).find(text) != std::string::npos; }, timeout_ms);
  }
  bool Received(std::string_view text, int timeout_ms = 8000) {
    return Pump([&] { return received.find(text) != std::string::npos; }, timeout_ms);
  }
  // Reads until the program closes the terminal.
  bool ReadToEnd(int timeout_ms) {
    return !Pump([] { return false; }, timeout_ms) && ended_;
  }
  void Type(std::string_view keys) { (void)!write(process_.pty(), keys.data(), keys.size()); }

  CallerTerminal screen;
  std::string received;

 private:
  Process process_;
  bool answers_;
  bool ended_ = false;
};

// Waits until a process has said the text on standard error.
bool Says(Process& process, std::string_view text, int timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  while (process.stderr_text.find(text) == std::string::npos) {
    if (testing_support::MsSince(start) > timeout_ms) return false;
    process.WaitForExit(20);
  }
  return true;
}

// A screen as it stood, cell by cell.
class Snapshot {
 public:
  explicit Snapshot(const CallerTerminal& screen) {
    for (int row = 1; row <= pc::kRows; ++row)
      for (int column = 1; column <= pc::kColumns; ++column)
        cells_.push_back(screen.Cell(column, row));
  }
  ShownCell Cell(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * pc::kColumns + column - 1)];
  }

 private:
  std::vector<ShownCell> cells_;
};

// What a caller's screen differs in from the expected one, every row.
std::string Differences(const Snapshot& expected, const CallerTerminal& shown) {
  return CompareCells([&](int c, int r) { return expected.Cell(c, r); },
                      [&](int c, int r) { return shown.Cell(c, r); }, 1, pc::kRows);
}

// A process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t uid = 0;
  char state = '?';
  std::string name;
};

// A file of /proc/PID, or "" once the process has gone: a process that ends
// while its file is read fails the read (ESRCH), which the stream library
// would throw.
std::string ReadProcessFile(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return n < 0 ? std::string() : text;
}

std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> entries;
  std::error_code error;
  for (const auto& dir : fs::directory_iterator("/proc", error)) {
    const std::string pid = dir.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const std::string stat = ReadProcessFile(dir.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcessEntry entry;
    entry.pid = std::stoi(pid);
    entry.name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    std::istringstream rest(stat.substr(close + 1));
    rest >> entry.state >> entry.parent;
    const std::string status = ReadProcessFile(dir.path() / "status");
    const std::size_t uid = status.find("\nUid:\t");
    if (uid == std::string::npos) continue;
    entry.uid = static_cast<uid_t>(std::stoul(status.substr(uid + 6)));
    entries.push_back(entry);
  }
  return entries;
}

// Accounts and groups the tests make: dvssh<pid>x<hex> and dvsshg<pid>x<hex>,
// the test program's process number in them, so that no two runs collide
// and a run that was killed before its clean-up can be told by the next.
constexpr std::string_view kAccountPrefix = "dvssh";
constexpr std::string_view kGroupPrefix = "dvsshg";

void RemoveAccount(const std::string& account) {
  if (passwd* entry = getpwnam(account.c_str()); entry != nullptr && entry->pw_uid != 0) {
    const uid_t uid = entry->pw_uid;
    for (const ProcessEntry& p : Processes())
      if (p.uid == uid) kill(p.pid, SIGKILL);
    for (int tries = 0; tries < 100; ++tries) {
      const auto removed = RunCommand({"userdel", account});
      if (removed.code == 0 || removed.code == 6) break;  // 6: no such user
      poll(nullptr, 0, 20);                               // its processes have not ended yet
    }
  }
}

// The names of /etc/passwd or /etc/group that start so.
std::vector<std::string> NamesStarting(const char* file, std::string_view prefix) {
  std::vector<std::string> names;
  std::istringstream lines(ReadText(file));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) names.push_back(line.substr(0, line.find(':')));
  return names;
}

// The throwaway accounts and groups of runs whose process is gone.
void RemoveStaleAccounts() {
  const auto dead = [](const std::string& name, std::string_view prefix) {
    const std::string digits = name.substr(prefix.size(), name.find('x') - prefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return kill(std::stoi(digits), 0) != 0 && errno == ESRCH;
  };
  for (const std::string& name : NamesStarting("/etc/passwd", kAccountPrefix))
    if (!name.starts_with(kGroupPrefix) && dead(name, kAccountPrefix)) RemoveAccount(name);
  for (const std::string& name : NamesStarting("/etc/group", kGroupPrefix))
    if (dead(name, kGroupPrefix)) RunCommand({"groupdel", name});
}

// Whether a command names a place of the system's own (it must name the
// test's in their stead).
bool TouchesTheSystem(const std::string& command) {
  for (const std::string& word : Words(command))
    for (const char* system : {"/etc", "/srv", "/usr", "/var", "/home", "/root"})
      if (word.starts_with(system)) return true;
  return false;
}

// A folder of the test's own, open to the account (mkdtemp makes it 0700).
std::string OpenFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  const std::string dir = mkdtemp(pattern.data());
  chmod(dir.c_str(), 0755);
  return dir;
}

// The login shell on its own, as the test's user: on a pseudo-terminal, with
// its settings file where the installed login looks for it, on a board of
// the test's (the installed one is root's, and the door opens its files for
// writing too).
class SshLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed::Get().ok());
    dir_ = OpenFolder("ssh-login");
    board_ = dir_ + "/board";
    const auto made =
        RunCommand({Installed::Get().Path("libexec/dorvane/make_board"),
                    Installed::Get().Path("share/dorvane/examples/board.txt"), board_, board_});
    ASSERT_EQ(made.code, 0) << made.err;
    fs::create_directories(Installed::Get().Path("etc/dorvane"));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(Settings(), ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string Settings() const { return Installed::Get().Path("etc/dorvane/ssh-login.conf"); }
  std::string Login() const { return Installed::Get().Path("libexec/dorvane/ssh-login"); }
  std::string dir_;
  std::string board_;
};

// The installed login reads its settings where the install put them, and
// starts the installed door.
TEST_F(SshLoginTest, NamesTheInstalledDoorAndSettings) {
  const std::string text = ReadText(Login());
  EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_NE(text.find("\nconf=" + Settings() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" " + Installed::Get().door() + " 1 38400 2>&1\n"), std::string::npos)
      << text;
}

// Whatever the caller's side sets (variables sshd or su would pass, the
// shells' start-up files, a command as sshd and su hand it over), the door
// runs on the terminal with the board and settings of the file, over the
// login's own.
TEST_F(SshLoginTest, TakesTheBoardFromItsSettingsAndNothingFromItsCaller) {
  const std::string marker = dir_ + "/ran";
  const std::string script = dir_ + "/startup.sh";
  WriteText(script, "touch " + marker + "\n");
  const std::string log = dir_ + "/sessions.log";
  // The upper half block of the shadows, in CP437 and in UTF-8.
  constexpr std::string_view kCp437Shadow = "\xDF";
  constexpr std::string_view kUtf8Shadow = "\xE2\x96\x80";
  struct Case {
    const char* name;
    std::string settings;
    std::string_view last_entry;
    bool utf8;
  };
  const Case cases[] = {
      {"the board and a log: the login's own settings",
       "RA=" + board_ + "\nDORVANE_LOG=" + log + "\n", kLastEntry, true},
      {"the file's settings over the login's own, comments and empty lines left out",
       "# the board\nRA=" + board_ + "\n\nDORVANE_CALLER_CHARSET=cp437\nDORVANE_LANGUAGE=en\n" +
           "DORVANE_LOG=" + log + "\n",
       kLastEntryEnglish, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(Settings(), c.settings);
    TerminalCaller caller(
        {Login(), "-c", "touch " + marker},
        {"RA=/nonexistent", "DORVANE_LINE=none", "DORVANE_LANGUAGE=en", "DORVANE_LOG=" + marker,
         "SSH_ORIGINAL_COMMAND=touch " + marker, "ENV=" + script, "BASH_ENV=" + script});
    ASSERT_TRUE(caller.started());
    EXPECT_TRUE(caller.Shows(kLastEntryRow, c.last_entry))
        << caller.received << caller.process().stderr_text;
    EXPECT_EQ(caller.received.find(c.utf8 ? kCp437Shadow : kUtf8Shadow), std::string::npos);
    EXPECT_NE(caller.received.find(c.utf8 ? kUtf8Shadow : kCp437Shadow), std::string::npos);
    kill(caller.process().pid(), SIGHUP);  // the caller hangs up
    EXPECT_EQ(caller.process().WaitForExit(3000), 0);
    EXPECT_FALSE(fs::exists(marker)) << "something of the caller's ran";
    const std::string logged = ReadText(log);
    EXPECT_TRUE(logged.ends_with(" end=hangup\n")) << logged;
    EXPECT_NE(logged.rfind(" line=stdio via=ssh caller=unknown screens="), std::string::npos)
        << logged;
    std::filesystem::remove(log);
  }
}

// The door's whole environment, as the login gives it: the shipped text
// with the door's path alone replaced by env, which prints it. Its own
// settings, the file's over them, and sshd's SSH_CONNECTION and SSH_TTY
// where they hold an address's characters and a pseudo-terminal's path
// alone; nothing else of the login's environment.
TEST_F(SshLoginTest, GivesTheDoorAnEnvironmentOfItsOwn) {
  const std::string printing = dir_ + "/ssh-login-env";
  const std::string door = " " + Installed::Get().door() + " 1 38400 2>&1\n";
  const std::string text = ReadText(Login());
  ASSERT_NE(text.find(door), std::string::npos);
  WriteText(printing, Replaced(text, door, " /usr/bin/env 2>&1\n"));
  chmod(printing.c_str(), 0755);
  WriteText(Settings(), "RA=" + board_ + "\nDORVANE_LANGUAGE=en\nDORVANE_IDLE_S=60\n");
  const std::set<std::string> own = {
      "RA=" + board_,
      "DORVANE_CALLER_CHARSET=auto",
      "DORVANE_CALLER_KEYS=terminal",
      "DORVANE_IDLE_S=60",
      "DORVANE_LOG=-",
      "DORVANE_LANGUAGE=en",
      "DORVANE_LINE=stdio",
      "DORVANE_VIA=ssh",
  };
  struct Case {
    const char* variable;  // SSH_CONNECTION or SSH_TTY, as sshd sets them
    const char* value;     // nullptr: not set
    bool passed;
  };
  const Case cases[] = {
      {"SSH_CONNECTION", nullptr, false},
      {"SSH_CONNECTION", "192.0.2.1 50022 192.0.2.2 22", true},
      {"SSH_CONNECTION", "2001:db8::1 50022 fe80::1%eth0 22", true},
      {"SSH_CONNECTION", "192.0.2.1 50022 192.0.2.2 22 $(touch x)", false},
      {"SSH_CONNECTION", "192.0.2.1\n50022", false},
      {"SSH_CONNECTION", "", false},
      {"SSH_TTY", "/dev/pts/3", true},
      {"SSH_TTY", "/dev/pts/12", true},
      {"SSH_TTY", "/dev/pts/3x", false},
      {"SSH_TTY", "/dev/pts/../sda", false},
      {"SSH_TTY", "/dev/tty1", false},
      {"SSH_TTY", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(not set)"));
    std::vector<std::string> env = {
        "RA=/nonexistent", "DORVANE_LINE=none", "DORVANE_VIA=web",        "DORVANE_IDLE_S=1",
        "LANG=C.UTF-8",    "HOME=/tmp",         "SSH_ORIGINAL_COMMAND=sh"};
    if (c.value) env.push_back(std::string(c.variable) + "=" + c.value);
    Process login({printing, "-c", "sh"}, env);
    EXPECT_EQ(login.WaitForExit(3000), 0) << login.stderr_text;
    std::set<std::string> given;
    std::istringstream lines(login.stdout_text);
    for (std::string line; std::getline(lines, line);) given.insert(line);
    std::set<std::string> expected = own;
    if (c.passed) expected.insert(std::string(c.variable) + "=" + c.value);
    EXPECT_EQ(given, expected) << login.stdout_text;
  }
}

// Without a terminal (a caller's command, sftp), sshd hands the session
// over on pipes, standard error one of its own that reaches the caller too:
// the door's lines, its session's line among them (DORVANE_LOG=-, the
// login's own), go to the system log, and the caller gets the screens alone.
TEST_F(SshLoginTest, KeepsTheDoorsLinesOffASessionWithoutATerminal) {
  WriteText(Settings(), "RA=" + board_ + "\n");
  int keys[2], screens[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screens, O_CLOEXEC), 0);
  Process login({Login(), "-c", "sftp"}, {},
                ProcessOptions{.stdin_fd = keys[0], .stdout_fd = screens[1]});
  close(keys[0]);
  close(screens[1]);
  Peer caller(screens[0]);
  Peer typing(keys[1]);
  ASSERT_TRUE(caller.ReadUntil(kLastEntry, 8000)) << login.stderr_text;
  typing.Close();  // the caller has gone: the input ends
  EXPECT_EQ(login.WaitForExit(3000), 0);
  EXPECT_TRUE(caller.ReadToEnd(3000));
  EXPECT_EQ(login.stderr_text, "");
  EXPECT_EQ(caller.received.find("dorvane"), std::string::npos);
}

// A line the login does not take ends it before the door starts, and the
// caller's terminal gets nothing (the line that names it is in the system
// log).
TEST_F(SshLoginTest, RefusesASettingItDoesNotTake) {
  for (const char* line : {"DORVANE_LINE=fd:3", "DORVANE_VIA=web", "LD_PRELOAD=/tmp/x.so",
                           "PATH=/tmp", "ra=/srv/bbs/ra", "RA /srv/bbs/ra", "=x"}) {
    SCOPED_TRACE(line);
    WriteText(Settings(), "RA=" + board_ + "\n" + line + "\n");
    TerminalCaller caller({Login()});
    ASSERT_TRUE(caller.started());
    EXPECT_TRUE(caller.ReadToEnd(3000));
    EXPECT_EQ(caller.process().WaitForExit(3000), 1);
    EXPECT_EQ(caller.received, "");
    EXPECT_EQ(caller.process().stderr_text, "");
  }
}

// sshd as root with the docs' account: a throwaway one made and removed by
// the test, and the board written for it.
class SshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "callers by SSH need sshd run as root and a throwaway account made with "
                      "useradd: not tried as this user (CI runs as root)";
    sshd_ = Program("/usr/sbin/sshd");
    ssh_ = Program("ssh");
    if (sshd_.empty()) GTEST_SKIP() << "no sshd (Debian package openssh-server)";
    if (ssh_.empty()) GTEST_SKIP() << "no ssh client (Debian package openssh-client)";
    ASSERT_TRUE(Installed::Get().ok());
    // Orphans of the session (the door, once its sshd has gone) come to the
    // test, which reaps them, so that "nothing left" can be seen at once.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    RemoveStaleAccounts();
    // Room for the account to reach the installed login and door.
    chmod(Installed::Get().prefix().c_str(), 0755);
    dir_ = OpenFolder("ssh");
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%dx%04x", static_cast<int>(getpid()), random() & 0xFFFF);
    account_ = std::string(kAccountPrefix) + suffix;
    group_ = std::string(kGroupPrefix) + suffix;
    page_ = ReadText(SOURCE_DIR "/docs/serving.md");
    const std::size_t section = page_.find("\n## Callers by SSH\n");
    ASSERT_NE(section, std::string::npos);
    page_ = page_.substr(section, page_.find("\n## ", section + 1) - section);

    // The board's group, which the package's user bbs stands for, and the
    // board given to it as the telnet service's is given to bbs.
    ASSERT_EQ(RunCommand({"groupadd", "--system", group_}).code, 0);
    made_group_ = true;
    board_ = dir_ + "/board";
    ASSERT_EQ(
        RunCommand({Installed::Get().Path("libexec/dorvane/make_board"),
                    Installed::Get().Path("share/dorvane/examples/board.txt"), board_, board_})
            .code,
        0);
    ASSERT_EQ(RunCommand({"chown", "-R", "root:" + group_, board_}).code, 0);
    fs::create_directories(dir_ + "/sshd_config.d");
    fs::create_directories(Installed::Get().Path("etc/dorvane"));

    // The page's steps 1 to 4 and its session log file, as they stand but
    // for the names and places.
    for (const char* start :
         {"useradd ", "passwd -d ", "find /srv/bbs/ra ", "mkdir -p /etc/dorvane",
          "echo RA=/srv/bbs/ra ", "install -D -m 640 ", "echo DORVANE_LOG="}) {
      const std::string line = CodeLine(page_, start);
      ASSERT_NE(line, "") << "docs/serving.md has no step " << start;
      const std::string command = Adapted(line);
      ASSERT_FALSE(TouchesTheSystem(command)) << command;
      if (std::string(start) == "useradd ") made_account_ = true;
      const auto run = RunCommand({"sh", "-c", command});
      ASSERT_EQ(run.code, 0) << command << "\n" << run.out << run.err;
    }
    passwd* entry = getpwnam(account_.c_str());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->pw_uid, 0u);
    uid_ = entry->pw_uid;
    EXPECT_STREQ(entry->pw_shell, Login().c_str());
    EXPECT_STREQ(entry->pw_dir, "/");

    // The shipped drop-in, copied as step 4 says, for the throwaway account.
    const std::string copy = CodeLine(page_, "cp /usr/share/dorvane/serving/sshd-dorvane.conf ");
    ASSERT_EQ(copy,
              "cp /usr/share/dorvane/serving/sshd-dorvane.conf "
              "/etc/ssh/sshd_config.d/dorvane.conf");
    const std::string shipped =
        ReadText(Installed::Get().Path("share/dorvane/serving/sshd-dorvane.conf"));
    ASSERT_NE(shipped.find("\nMatch User dorvane\n"), std::string::npos);
    WriteText(dir_ + "/sshd_config.d/dorvane.conf",
              Replaced(shipped, "\nMatch User dorvane\n", "\nMatch User " + account_ + "\n"));

    // The server: Debian's sshd_config as installed (its Include first) but
    // for its own port, address, host key and drop-in folder; the same
    // without the drop-in for comparing other users' settings.
    port_ = FreePort();
    ASSERT_EQ(
        RunCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ + "/host_key"}).code,
        0);
    const std::string rest = "Port " + std::to_string(port_) +
                             "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
                             "/host_key\nPidFile none\n"
                             "KbdInteractiveAuthentication no\nUsePAM yes\nX11Forwarding yes\n"
                             "PrintMotd no\nAcceptEnv LANG LC_*\n"
                             "Subsystem sftp /usr/lib/openssh/sftp-server\n";
    WriteText(Config(), "Include " + dir_ + "/sshd_config.d/*.conf\n" + rest);
    WriteText(dir_ + "/sshd_config.plain", rest);
    WriteText(dir_ + "/known_hosts",
              "[127.0.0.1]:" + std::to_string(port_) + " " + ReadText(dir_ + "/host_key.pub"));
    // sshd's separation folder, which Debian's service makes at its start.
    fs::create_directories("/run/sshd");
    const std::string check = CodeLine(page_, "sshd -t");
    ASSERT_EQ(check, "sshd -t");
    const auto checked = RunCommand({sshd_, "-t", "-f", Config()});
    ASSERT_EQ(checked.code, 0) << checked.err;
    ASSERT_EQ(checked.out + checked.err, "");

    // The server stays in the foreground with its log on standard error,
    // and ends with the test program if that is killed.
    server_ = std::make_unique<Process>(
        std::vector<std::string>{Program("setpriv"), "--pdeathsig", "SIGTERM", sshd_, "-D", "-e",
                                 "-f", Config()},
        std::vector<std::string>{});
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_);
    const auto start = std::chrono::steady_clock::now();
    while (server_->stderr_text.find(listening) == std::string::npos &&
           testing_support::MsSince(start) < 5000 && server_->WaitForExit(20) < 0) {
    }
    ASSERT_NE(server_->stderr_text.find(listening), std::string::npos) << server_->stderr_text;
  }

  void TearDown() override {
    // The account's processes, the server and whatever it still runs, the
    // account and its group, the folder; the orphans reaped.
    if (HaveAccount()) {
      for (const ProcessEntry& p : Processes())
        if (p.uid == uid_) kill(p.pid, SIGKILL);
    }
    if (server_) {
      for (const ProcessEntry& p : Processes())
        if (p.parent == server_->pid()) kill(p.pid, SIGKILL);
      kill(server_->pid(), SIGTERM);
      server_->WaitForExit(3000);
    }
    Reap();
    if (made_account_) RemoveAccount(account_);
    if (made_group_) RunCommand({"groupdel", group_});
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove(Installed::Get().Path("etc/dorvane/ssh-login.conf"), ignored);
      fs::remove_all(dir_, ignored);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // The account is made and known: its processes can be told.
  bool HaveAccount() const { return uid_ != kNoUid; }
  std::string Config() const { return dir_ + "/sshd_config"; }
  std::string Login() const { return Installed::Get().Path("libexec/dorvane/ssh-login"); }
  std::string Log() const { return dir_ + "/logs/ssh-sessions.log"; }

  // A command of the page for this run: the package's paths moved to the
  // prefix, the board's and the drop-in's places to the test's folder, the
  // account's and the group's names to the throwaway ones.
  std::string Adapted(const std::string& line) const {
    std::string command = Installed::Get().Relocated(line);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/etc/dorvane", Installed::Get().Path("etc/dorvane")},
             {"/etc/ssh/sshd_config.d/", dir_ + "/sshd_config.d/"},
             {"/srv/bbs/ra /srv/bbs/users", board_},
             {"/srv/bbs/ra", board_},
             {"/srv/bbs/logs/", dir_ + "/logs/"}})
      command = Replaced(command, from, to);
    return WordsReplaced(command, {{"dorvane", account_}, {"bbs", group_}});
  }

  // The ssh client as a caller runs it, with the arguments given before the
  // account's address and after it; the server's key is known to it.
  std::vector<std::string> Client(const std::vector<std::string>& options,
                                  const std::vector<std::string>& command = {}) const {
    std::vector<std::string> argv = {ssh_,
                                     "-F",
                                     "/dev/null",
                                     "-o",
                                     "UserKnownHostsFile=" + dir_ + "/known_hosts",
                                     "-o",
                                     "GlobalKnownHostsFile=/dev/null",
                                     "-o",
                                     "StrictHostKeyChecking=yes",
                                     "-o",
                                     "BatchMode=yes",
                                     "-p",
                                     std::to_string(port_)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(account_ + "@127.0.0.1");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }

  // Reaps the account's processes that came to the test as orphans (its
  // own children are its Process objects', which reap them).
  void Reap() {
    if (!HaveAccount()) return;
    for (const ProcessEntry& p : Processes())
      if (p.parent == getpid() && p.uid == uid_ && p.state == 'Z') waitpid(p.pid, nullptr, 0);
  }
  // What is left of the sessions: a process of the account's, in any state,
  // or one the server started.
  std::string Left() {
    Reap();
    std::string left;
    if (!HaveAccount()) return left;
    for (const ProcessEntry& p : Processes())
      if (p.uid == uid_ || (server_ && p.parent == server_->pid()))
        left += std::to_string(p.pid) + " " + p.name + " (" + p.state + ")\n";
    return left;
  }
  // Waits until nothing is left; false when something still is after timeout_ms.
  bool NothingLeftWithin(int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    while (!Left().empty())
      if (testing_support::MsSince(start) > timeout_ms) return false;
    return true;
  }
  std::vector<pid_t> Doors() {
    std::vector<pid_t> doors;
    for (const ProcessEntry& p : Processes())
      if (p.uid == uid_ && p.name == "dorvane" && p.state != 'Z') doors.push_back(p.pid);
    return doors;
  }

  std::string sshd_;
  std::string ssh_;
  std::string dir_;
  std::string page_;
  std::string account_;
  std::string group_;
  std::string board_;
  static constexpr uid_t kNoUid = static_cast<uid_t>(-1);
  uid_t uid_ = kNoUid;
  std::uint16_t port_ = 0;
  bool made_account_ = false;
  bool made_group_ = false;
  std::unique_ptr<Process> server_;
};

// The caller's session: the home screen at once, without a prompt, in UTF-8
// (the door asked the caller's terminal), the cursor key and Enter open a
// list, each the same as the login shows on a local terminal; the client
// killed, the door and the session's sshd are gone within a second, and the
// session's line says how it came and ended.
TEST_F(SshTest, ACallerGetsTheDoorAndLeavesNothingBehind) {
  // What the door shows on a terminal of its own, started by the login as
  // a console login starts it.
  TerminalCaller local({Login()});
  ASSERT_TRUE(local.Shows(kLastEntryRow, kLastEntry)) << local.process().stderr_text;
  const Snapshot home(local.screen);
  local.Type(kCursorDown);
  local.Type("\r");
  ASSERT_TRUE(local.Shows(kPromptRow, kListPrompt));
  const Snapshot list(local.screen);
  EXPECT_NE(RowText(local.screen, 3).find("Name"), std::string::npos) << "a list's head row";
  kill(local.process().pid(), SIGHUP);
  EXPECT_EQ(local.process().WaitForExit(3000), 0);

  const std::string typed = CodeLine(page_, "ssh dorvane@");
  ASSERT_EQ(typed, "ssh dorvane@bbs.example.org");
  TerminalCaller caller(Client({}));
  ASSERT_TRUE(caller.started());
  EXPECT_TRUE(caller.Pump(
      [&] {
        return RowText(caller.screen, kLastEntryRow).find(kLastEntry) != std::string::npos &&
               Differences(home, caller.screen).empty();
      },
      10000))
      << Differences(home, caller.screen) << caller.process().stderr_text << server_->stderr_text;
  EXPECT_NE(caller.received.find(kUtf8Umlaut), std::string::npos) << "UTF-8 for the caller";
  EXPECT_EQ(caller.received.find("assword"), std::string::npos) << "no password prompt";
  caller.Type(kCursorDown);
  caller.Type("\r");
  EXPECT_TRUE(caller.Pump(
      [&] {
        return RowText(caller.screen, kPromptRow).find(kListPrompt) != std::string::npos &&
               Differences(list, caller.screen).empty();
      },
      5000))
      << Differences(list, caller.screen);

  const std::vector<pid_t> doors = Doors();
  ASSERT_EQ(doors.size(), 1u) << Left();
  const auto start = std::chrono::steady_clock::now();
  kill(caller.process().pid(), SIGKILL);
  EXPECT_TRUE(NothingLeftWithin(1000)) << Left();
  EXPECT_LT(testing_support::MsSince(start), 1000);
  EXPECT_EQ(caller.process().WaitForExit(1000), 128 + SIGKILL);

  // The login's line, then the caller's.
  const std::string log = ReadText(Log());
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << log;
  // The login on a terminal of the test's own has no address; the caller's
  // session has sshd's client, on the terminal sshd gave it.
  EXPECT_NE(lines[0].find(" line=stdio via=ssh caller=unknown screens="), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" line=stdio via=ssh peer=127.0.0.1:"), std::string::npos) << lines[1];
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" caller=unknown screens="), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" end=hangup")) << line;
  }
  EXPECT_TRUE(Says(*server_, "Accepted none for " + account_ + " from 127.0.0.1", 1000))
      << "the caller's address in sshd's log\n"
      << server_->stderr_text;
}

// A command, a command on a terminal, and a subsystem, as the caller asks
// for them: each gets the door, and the command never runs.
TEST_F(SshTest, ACallersCommandGetsTheDoorAndNeverRuns) {
  const std::string marker = dir_ + "/ran";
  const std::string command = "echo INJECTED; touch " + marker;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"a command", {}, {command}},
      {"a command on a terminal", {"-t"}, {command}},
      {"the sftp subsystem", {"-s"}, {"sftp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a terminal at the server the client's own takes the keys line
    // by line: nothing answers the door's question, and it sends CP437.
    TerminalCaller caller(Client(c.options, c.command), {}, false);
    ASSERT_TRUE(caller.started());
    EXPECT_TRUE(caller.Received(kLastEntry))
        << caller.process().stderr_text << server_->stderr_text;
    EXPECT_EQ(Doors().size(), 1u) << Left();
    kill(caller.process().pid(), SIGKILL);
    EXPECT_TRUE(NothingLeftWithin(3000)) << Left();
    EXPECT_EQ(caller.received.find("INJECTED"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
  }
}

// Whether something listens on the loopback port (from /proc/net/tcp).
bool Listening(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", port);
  return ReadText("/proc/net/tcp").find(local) != std::string::npos;
}

bool Pending(int listener) {
  pollfd p{listener, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Forwarding asked for by the caller: a local forward to a listener of the
// test's, a dynamic (SOCKS) one to it, and a remote one; none reaches
// anything, and the remote port is never opened.
TEST_F(SshTest, ForwardingIsRefused) {
  std::uint16_t target = 0;
  const int listener = testing_support::ListenOnLoopback(&target, 4);
  ASSERT_GE(listener, 0);
  const std::string to_target = "127.0.0.1:" + std::to_string(target);

  {
    SCOPED_TRACE("ssh -L");
    const std::uint16_t local = FreePort();
    Process client(Client({"-N", "-L", "127.0.0.1:" + std::to_string(local) + ":" + to_target}),
                   {});
    Peer through(ConnectTo(local, 5000));
    ASSERT_GE(through.fd(), 0) << client.stderr_text;
    EXPECT_TRUE(through.ReadToEnd(5000)) << "the client closes a forward the server refused";
    EXPECT_TRUE(Says(client, "administratively prohibited", 3000)) << client.stderr_text;
    EXPECT_FALSE(Pending(listener)) << "the forward reached the listener";
  }
  {
    SCOPED_TRACE("ssh -D");
    const std::uint16_t local = FreePort();
    Process client(Client({"-N", "-D", "127.0.0.1:" + std::to_string(local)}), {});
    Peer socks(ConnectTo(local, 5000));
    ASSERT_GE(socks.fd(), 0) << client.stderr_text;
    // SOCKS 5: no authentication, then CONNECT to the listener (IPv4).
    socks.Send(std::string_view("\x05\x01\x00", 3));
    ASSERT_TRUE(socks.ReadUntil(std::string_view("\x05\x00", 2), 3000));
    const char request[] = {
        5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(target >> 8), static_cast<char>(target & 0xFF)};
    socks.Forget();
    socks.Send(std::string_view(request, sizeof request));
    EXPECT_TRUE(socks.ReadToEnd(5000));
    EXPECT_EQ(socks.received.find(std::string_view("\x05\x00\x00", 3), 2), std::string::npos)
        << "no SOCKS success";
    EXPECT_TRUE(Says(client, "administratively prohibited", 3000)) << client.stderr_text;
    EXPECT_FALSE(Pending(listener));
  }
  {
    SCOPED_TRACE("ssh -R");
    const std::uint16_t remote = FreePort();
    Process client(Client({"-N", "-o", "ExitOnForwardFailure=yes", "-R",
                           "127.0.0.1:" + std::to_string(remote) + ":" + to_target}),
                   {});
    EXPECT_EQ(client.WaitForExit(10000), 255);
    EXPECT_NE(client.stderr_text.find("remote port forwarding failed"), std::string::npos)
        << client.stderr_text;
    EXPECT_FALSE(Listening(remote));
  }
  close(listener);
  EXPECT_TRUE(NothingLeftWithin(3000)) << Left();
}

// What sshd takes for a connection (sshd -T): for the account, the block's
// settings, and nothing else changed; for every other user the same as
// without the drop-in.
TEST_F(SshTest, OnlyTheAccountsSettingsChange) {
  const auto settings = [&](const std::string& config, const std::string& user) {
    const auto shown = RunCommand(
        {sshd_, "-T", "-f", config, "-C", "user=" + user + ",host=bbs.example.org,addr=192.0.2.1"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    std::set<std::string> lines;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  };
  const std::string plain = dir_ + "/sshd_config.plain";
  for (const std::string& user : {std::string("root"), std::string("nobody"), account_ + "x"}) {
    SCOPED_TRACE(user);
    const auto with = settings(Config(), user);
    EXPECT_GT(with.size(), 50u);
    EXPECT_EQ(with, settings(plain, user));
  }

  const std::set<std::string> expected = {
      "passwordauthentication yes",
      "permitemptypasswords yes",
      "kbdinteractiveauthentication no",
      "pubkeyauthentication no",
      "forcecommand " + Login(),
      "permittty yes",
      "disableforwarding yes",
      "allowtcpforwarding no",
      "allowagentforwarding no",
      "allowstreamlocalforwarding no",
      "x11forwarding no",
      "permittunnel no",
      "permitopen none",
      "permitlisten none",
      "permituserrc no",
      "maxsessions 1",
      "acceptenv TERM",
  };
  const auto account = settings(Config(), account_);
  for (const std::string& line : expected) EXPECT_TRUE(account.count(line)) << line;
  // What differs from the plain server's settings for the account is the
  // block's: a line of its own, or a setting it gives another value.
  std::set<std::string> keys;
  for (const std::string& line : expected) keys.insert(line.substr(0, line.find(' ')));
  const auto before = settings(plain, account_);
  for (const std::string& line : account)
    if (!before.count(line)) {
      EXPECT_TRUE(expected.count(line)) << "also changed: " << line;
    }
  for (const std::string& line : before)
    if (!account.count(line)) {
      EXPECT_TRUE(keys.count(line.substr(0, line.find(' ')))) << line;
    }
}

// The account's other ways in, as the page says: su by another user, who
// asks for a shell of their own, and a console login; each gets the door.
TEST_F(SshTest, SuAndAConsoleLoginGetTheDoorToo) {
  const std::string marker = dir_ + "/ran";
  const std::string setpriv = Program("setpriv");
  const std::string su = Program("su");
  const std::string login = Program("login");
  if (setpriv.empty() || su.empty() || login.empty())
    GTEST_SKIP() << "no setpriv, su or login (Debian packages util-linux, login)";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"su by nobody, asking for /bin/sh and a command",
       {setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", su, "-s", "/bin/sh",
        account_, "-c", "echo INJECTED; touch " + marker}},
      // login wants the terminal as standard error too, as a console has it.
      {"a console login", {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", login, account_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalCaller caller(c.argv);
    ASSERT_TRUE(caller.started());
    EXPECT_TRUE(caller.Shows(kLastEntryRow, kLastEntry))
        << caller.received << caller.process().stderr_text;
    EXPECT_EQ(caller.received.find("assword"), std::string::npos) << "no password prompt";
    EXPECT_EQ(Doors().size(), 1u) << Left();
    for (const ProcessEntry& p : Processes())
      if (p.uid == uid_) kill(p.pid, SIGHUP);
    EXPECT_TRUE(NothingLeftWithin(3000)) << Left();
    EXPECT_EQ(caller.received.find("INJECTED"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
  }
}

}  // namespace
}  // namespace recipes
