// The real door binary end to end: the sysop's terminal is a pseudo-terminal,
// the caller is the other end of a socket pair handed over as the line, and
// two libvterm screens decode both sides. At every prompt of a session through
// all three lists the caller's rows 1 to 23 must show what the sysop's show,
// glyph for glyph: for a CP437 caller, a UTF-8 caller, and an auto caller
// whose terminal answers the cursor question or stays silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/caller_terminal.h"

namespace {

using testing_support::BoardFixture;
using testing_support::CallerTerminal;
using testing_support::CompareCells;
using testing_support::UserFields;

// How the caller's terminal takes the door's bytes, and what the door is told.
struct CallerKind {
  const char* name;
  const char* charset;  // DORVANE_CALLER_CHARSET; nullptr: not set
  bool utf8;            // the terminal decodes UTF-8
  bool answers;         // it sends what it answers (a cursor report) up the line
};

// One run of the door with both of its terminals.
class DoorProcess {
 public:
  DoorProcess(const std::string& ra_dir, const CallerKind& kind = {"cp437", nullptr, false, false})
      : kind_(kind) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&pty_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      close(pair[0]);
      const std::string line = "fd:" + std::to_string(pair[1]);
      setenv("RA", ra_dir.c_str(), 1);
      setenv("DORVANE_LINE", line.c_str(), 1);
      setenv("TERM", "xterm", 1);
      if (kind.charset != nullptr) setenv("DORVANE_CALLER_CHARSET", kind.charset, 1);
      execl(DORVANE_BINARY, "dorvane", "1", "38400", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    line_ = pair[0];
    sysop.Reset();
    caller.Reset();
  }
  ~DoorProcess() {
    if (line_ >= 0) close(line_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pty_ >= 0) close(pty_);
  }

  bool started() const { return pid_ > 0 && line_ >= 0; }

  // Pumps both sides until ready() holds or the time is up.
  bool PumpUntil(const std::function<bool()>& ready, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd fds[2] = {{pty_, POLLIN, 0}, {line_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(std::min<long>(left, 50))) < 0) return false;
      char buffer[4096];
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(pty_, buffer, sizeof buffer);
        if (n > 0) sysop.FeedUtf8(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(line_, buffer, sizeof buffer);
        if (n > 0) {
          const std::string_view bytes(buffer, static_cast<std::size_t>(n));
          if (kind_.utf8) {
            caller.FeedUtf8(bytes);
          } else {
            caller.Feed(bytes);
          }
          received += bytes;
          const std::string answers = caller.TakeAnswers();
          if (kind_.answers) Type(answers);
        }
      }
    }
    return true;
  }

  // What the caller's screen and the sysop's differ in, rows 1 to 23.
  std::string Differences() const {
    return CompareCells([this](int c, int r) { return sysop.Cell(c, r); },
                        [this](int c, int r) { return caller.Cell(c, r); }, 1, 23);
  }
  std::string CallerRow(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
      const char32_t glyph = caller.Cell(column, row).glyph;
      text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return text;
  }

  // Waits until the caller's row shows the text and both screens agree.
  ::testing::AssertionResult Shows(int row, const std::string& text) {
    const bool ok = PumpUntil(
        [&] { return CallerRow(row).find(text) != std::string::npos && Differences().empty(); });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "row " << row << " is \"" << CallerRow(row) << "\", differences:\n"
           << Differences();
  }

  void Type(std::string_view keys) { (void)!send(line_, keys.data(), keys.size(), MSG_NOSIGNAL); }
  void HangUp() {
    close(line_);
    line_ = -1;
  }
  // The exit code, or -1 when the door is still running after the timeout.
  int WaitForExit(int timeout_ms = 5000) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      PumpUntil([] { return false; }, 20);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  CallerTerminal sysop;   // the sysop's terminal, from the pseudo-terminal
  CallerTerminal caller;  // the caller's terminal, from the line
  std::string received;   // every byte the caller received

 private:
  CallerKind kind_;
  pid_t pid_ = -1;
  int pty_ = -1;
  int line_ = -1;
  bool exited_ = false;
};

class DoorEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.WriteConfig(board.path());
    std::vector<board::CallFields> calls;
    for (int n = 1; n <= 18; ++n) {
      board::CallFields call;
      call.line = static_cast<std::uint8_t>(1 + n % 2);
      call.handle = "Anrufer " + std::to_string(n);
      call.location = "Stadt " + std::to_string(n);
      call.baud = n % 4 == 0 ? 0 : 38400;
      call.calls = 11 * n;
      call.log_on = "20:" + std::to_string(10 + n);
      call.log_off = "21:" + std::to_string(10 + n);
      calls.push_back(call);
    }
    board.WriteLastCalls(calls);
    std::vector<UserFields> users;
    for (int n = 1; n <= 20; ++n) {
      UserFields user;
      user.handle = "User " + std::to_string(n);
      user.name = "Real " + std::to_string(n);
      user.location = "Ort " + std::to_string(n);
      user.calls = (n * 53) % 97;
      user.downloads = n * 3;
      users.push_back(user);
    }
    board.WriteUsers(users);
  }
  void Session(const CallerKind& kind);
  BoardFixture board;
};

TEST_F(DoorEndToEndTest, AllThreeListsLookTheSameOnBothSides) {
  const CallerKind kinds[] = {
      {"cp437, nothing set", nullptr, false, false},
      {"utf-8", "utf-8", true, false},
      {"auto, a UTF-8 terminal that answers", "auto", true, true},
      {"auto, a terminal that stays silent", "auto", false, false},
  };
  for (const CallerKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Session(kind);
  }
}

void DoorEndToEndTest::Session(const CallerKind& kind) {
  DoorProcess door(board.path(), kind);
  ASSERT_TRUE(door.started());
  EXPECT_TRUE(door.Shows(6, "-=> 15 letzten Caller     <=-"));
  // The first entry is highlighted: no answer to the cursor question (whose
  // digits include a "2") was taken for a key.
  EXPECT_TRUE(door.PumpUntil([&] { return door.caller.Cell(25, 6).background == 4; }));
  door.Type("\r");
  EXPECT_TRUE(door.Shows(5, "Anrufer 1"));
  EXPECT_TRUE(door.Shows(22, "irgendeine Taste"));
  door.Type("x");
  EXPECT_TRUE(door.Shows(18, "Benutze 2,8 und Return"));
  door.Type("2\r");
  EXPECT_TRUE(door.Shows(22, "irgendeine Taste"));
  EXPECT_TRUE(door.Shows(3, "Nr"));
  door.Type("x2\r");
  EXPECT_TRUE(door.Shows(22, "mit beliebige Taste weiter oder ESC"));
  EXPECT_TRUE(door.Shows(19, "User 15"));
  door.Type(" ");
  EXPECT_TRUE(door.Shows(9, "User 20"));
  // A cursor key of the caller's terminal: its ESC answers the end prompt,
  // and the menu that is back ignores "[" and "B".
  door.Type("\x1b[B");
  EXPECT_TRUE(door.Shows(12, "-=> Zeq-Dorvane beenden   <=-"));
  EXPECT_TRUE(door.PumpUntil([&] { return door.caller.Cell(25, 10).background == 4; }))
      << "the caller list's entry is still highlighted";
  EXPECT_EQ(door.received.find(">Bitte warten<"), door.received.rfind(">Bitte warten<"));

  // The caller hangs up: the door ends at once, without its farewell.
  door.HangUp();
  EXPECT_EQ(door.WaitForExit(), 0);
}

}  // namespace
