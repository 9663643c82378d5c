// Boards that are not Linux programs themselves, as docs/bbs-doors.md shows:
// a RemoteAccess board under a DOS emulator on the same machine, whose
// drive the door maps and whose files it reads while the board writes them;
// a real modem on a serial line (a pseudo-terminal stands in for the port);
// the sysop trying the door with a telnet client; and the sample board
// written for the door's user, as the README and serving.md show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/recipes/recipes.h"

namespace recipes {
namespace {

class BoardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed::Get().ok());
    std::string pattern = (std::filesystem::temp_directory_path() / "drive-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // make_board as installed, on the sample board's text plus extra lines.
  void MakeBoard(const std::string& text_extra, const std::string& out, const char* user_base) {
    const std::string text = dir_ + "/board.txt";
    std::ofstream(text) << ReadText(Installed::Get().Path("share/dorvane/examples/board.txt"))
                        << text_extra;
    const auto made =
        RunCommand({Installed::Get().Path("libexec/dorvane/make_board"), text, out, user_base});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  std::string dir_;
};

std::string Program(const char* name) {
  std::string path = RunCommand({"sh", "-c", std::string("command -v ") + name}).out;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

TEST_F(BoardsTest, ABoardUnderADosEmulatorWritesItsFilesWhileTheDoorReadsThem) {
  const std::string dosbox = Program("dosbox");
  if (dosbox.empty()) GTEST_SKIP() << "no DOS emulator (Debian package dosbox)";
  // Drive C of the emulator: the board in C:\RA with DOS paths in CONFIG.RA,
  // and the user base it will write next, with a new user of many calls.
  const std::string drive = dir_ + "/c";
  MakeBoard("", drive + "/RA", "C:\\RA");
  MakeBoard("user | Neu Anrufer | Newbie | Emulatorstadt | 999999 | 1 | 0 | 0 | 10\n",
            drive + "/NEW", "C:\\RA");

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Process door(
      {Installed::Get().door(), "1", "38400"},
      {"DORVANE_DRIVE_C=" + drive, "RA=C:\\RA\\", "DORVANE_LINE=telnet:" + std::to_string(ends[1])},
      ProcessOptions{.keep_fd = ends[1]});
  close(ends[1]);
  Peer caller(ends[0]);
  ASSERT_TRUE(caller.ReadUntil(kHome, 8000)) << door.stderr_text;
  caller.Forget();
  caller.Send("2\r");
  ASSERT_TRUE(caller.ReadUntil(kTopCaller, 5000));
  ASSERT_TRUE(caller.ReadUntil("irgendeine Taste", 3000));
  EXPECT_EQ(caller.received.find("Newbie"), std::string::npos);
  caller.Send(" ");
  ASSERT_TRUE(caller.ReadUntil(kHome, 3000));

  // The board, in the emulator, writes its user base while the door runs.
  const std::string conf = dir_ + "/dosbox.conf";
  std::ofstream(conf) << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
                         "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n"
                         "[speaker]\npcspeaker=false\ntandy=off\n[autoexec]\n"
                         "mount c "
                      << drive << "\nc:\ncopy C:\\NEW\\USERS.BBS C:\\RA\\USERS.BBS\nexit\n";
  Process emulator({dosbox, "-conf", conf, "-noconsole"},
                   {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_});
  EXPECT_EQ(emulator.WaitForExit(30000), 0) << emulator.stdout_text << emulator.stderr_text;
  EXPECT_EQ(ReadText(drive + "/RA/USERS.BBS"), ReadText(drive + "/NEW/USERS.BBS"))
      << "the emulator wrote the board's file";

  caller.Forget();
  caller.Send("\r");  // the top callers again: read from the file as it is now
  ASSERT_TRUE(caller.ReadUntil("irgendeine Taste", 5000));
  EXPECT_NE(caller.received.find("Newbie"), std::string::npos);
  caller.Close();
  EXPECT_EQ(door.WaitForExit(3000), 0) << door.stderr_text;
}

TEST_F(BoardsTest, AModemOnASerialLine) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "the caller hangs up at home" : "a whole session");
    int modem = -1, port = -1;
    ASSERT_EQ(openpty(&modem, &port, nullptr, nullptr, nullptr), 0);
    fcntl(modem, F_SETFD, FD_CLOEXEC);
    fcntl(port, F_SETFD, FD_CLOEXEC);
    const std::string device = ttyname(port);
    Process door({Installed::Get().door(), "1", "38400"},
                 {"DORVANE_LINE=serial:" + device, "RA=" + Installed::Get().board()});
    Peer caller(modem);
    if (hang_up) {
      ASSERT_TRUE(caller.ReadUntil(kHome, 8000));
      close(port);
      const auto start = std::chrono::steady_clock::now();
      caller.Close();  // the carrier drops
      EXPECT_EQ(door.WaitForExit(3000), 0);
      EXPECT_LT(testing_support::MsSince(start), 1000);
    } else {
      // The port stays open here as a device does when a program ends.
      GoThroughSession(caller, "on the serial line", false);
      EXPECT_EQ(door.WaitForExit(15000), 0) << door.stderr_text;
      close(port);
    }
  }
}

// Whether something listens on the loopback port (from /proc/net/tcp, so
// that looking does not take the door's one client).
bool Listening(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", port);
  return ReadText("/proc/net/tcp").find(local) != std::string::npos;
}

TEST_F(BoardsTest, TryingTheDoorWithATelnetClient) {
  if (!TelnetClient::Available()) GTEST_SKIP() << "no telnet client (Debian package telnet)";
  const std::uint16_t port = FreePort();
  Process door(
      {Installed::Get().door(), "1", "38400"},
      {"DORVANE_LINE=listen:127.0.0.1:" + std::to_string(port), "RA=" + Installed::Get().board()});
  const auto start = std::chrono::steady_clock::now();
  while (!Listening(port) && testing_support::MsSince(start) < 3000) poll(nullptr, 0, 10);
  ASSERT_TRUE(Listening(port));
  TelnetClient caller(port);
  GoThroughSession(caller.screen(), "a telnet client");
  EXPECT_EQ(door.WaitForExit(3000), 0);
  EXPECT_EQ(caller.WaitForExit(3000), 0);
}

// The line of a page that starts with text ("" when none does).
std::string LineStartingWith(const std::string& page, const std::string& text) {
  const std::size_t at = page.find("\n" + text);
  return at == std::string::npos ? "" : page.substr(at + 1, page.find('\n', at + 1) - at - 1);
}

// The installed sample board is root's: a door run as anyone else ends with
// "access denied", since it opens the board's files for writing too. The
// board written and given to the door's user as the docs' two commands say
// serves that user's door. nobody stands in for bbs.
TEST_F(BoardsTest, TheSampleBoardWrittenForTheDoorsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running the door as another user needs root";
  const std::string serving = ReadText(SOURCE_DIR "/docs/serving.md");
  const std::string readme = ReadText(SOURCE_DIR "/README.md");
  const std::string write = LineStartingWith(serving, "    /usr/libexec/dorvane/make_board ");
  const std::string give = LineStartingWith(serving, "    chown -R bbs:bbs ");
  ASSERT_NE(write, "");
  ASSERT_NE(give, "");
  EXPECT_NE(readme.find("\n" + write + "\n"), std::string::npos) << "the README's is the same";
  EXPECT_NE(readme.find("\n" + give + "\n"), std::string::npos);

  // The prefix and the test's folder open to nobody, as /usr and /srv are.
  for (const std::string& dir : {Installed::Get().prefix(), dir_}) chmod(dir.c_str(), 0755);
  const std::string sample = dir_ + "/sample";
  for (std::string command : {write, give}) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/bbs/sample", sample},
                                   {"bbs:bbs", "nobody:nogroup"}})
      for (std::size_t at; (at = command.find(from)) != std::string::npos;)
        command.replace(at, from.size(), to);
    const auto run = RunCommand({"sh", "-c", Installed::Get().Relocated(command)});
    ASSERT_EQ(run.code, 0) << command << "\n" << run.err;
  }

  const std::string setpriv = Program("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "no setpriv (Debian package util-linux)";
  for (bool written : {false, true}) {
    SCOPED_TRACE(written ? "the board written for nobody" : "the installed board");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Process door({setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  Installed::Get().door(), "1", "38400"},
                 {"RA=" + (written ? sample : Installed::Get().board()),
                  "DORVANE_LINE=fd:" + std::to_string(ends[1])},
                 ProcessOptions{.keep_fd = ends[1]});
    close(ends[1]);
    Peer caller(ends[0]);
    if (written) {
      GoThroughSession(caller, "nobody's door");
      EXPECT_EQ(door.WaitForExit(3000), 0) << door.stderr_text;
    } else {
      EXPECT_EQ(door.WaitForExit(3000), 5) << door.stderr_text;
      EXPECT_NE(door.stderr_text.find("access denied"), std::string::npos) << door.stderr_text;
    }
  }
}

}  // namespace
}  // namespace recipes
