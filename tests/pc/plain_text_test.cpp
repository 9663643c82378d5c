// What leaves the program beside its screens: every text escaped so that
// no byte of it drives a terminal, lines to the journal with their
// priority prefix and to the system log in its own format, log files that
// never glue a line onto a piece, and writes that never block: a full pipe
// loses the line at once when no wait is allowed, and a SIGTERM ends the
// end's wait for room with 143.
#include "pc/plain_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/bounded_write.h"
#include "pc/escaped_text.h"
#include "pc/log_file.h"
#include "pc/program.h"
#include "support/stream_capture.h"

namespace pc {
namespace {

std::string Escaped(std::string_view text, TextEncoding encoding, bool quoted = false) {
  std::string out;
  PutEscaped(
      text, encoding, [&out](std::string_view piece) { out += piece; }, quoted);
  return out;
}

TEST(EscapedText, NoControlOfATextReachesALine) {
  struct Case {
    const char* name;
    std::string text;
    TextEncoding encoding;
    std::string shown;
  };
  const Case cases[] = {
      {"a window title and the clipboard, CP437", "\x1b]0;PWN\x07\x1b]52;c;QQ==\x07",
       TextEncoding::kCp437, "\\x1B]0;PWN\\x07\\x1B]52;c;QQ==\\x07"},
      {"CP437 letters as their glyphs, DEL escaped", "M\x81ller \xE1\x7F", TextEncoding::kCp437,
       "M\xC3\xBCller \xC3\x9F\\x7F"},
      {"CP437's 9B and 9D are glyphs, not CSI and OSC", "\x9B\x9D", TextEncoding::kCp437,
       "\xC2\xA2\xC2\xA5"},
      {"host: C1 bytes that are no UTF-8",
       "/srv/\x9B"
       "1;2H\x9D",
       TextEncoding::kHost, "/srv/\\x9B1;2H\\x9D"},
      {"host: C1 controls written in UTF-8",
       "a\xC2\x9B"
       "b\xC2\x85",
       TextEncoding::kHost, "a\\xC2\\x9Bb\\xC2\\x85"},
      {"host: UTF-8 letters stay", "/srv/b\xC3\xA4r/\xE2\x94\x80", TextEncoding::kHost,
       "/srv/b\xC3\xA4r/\xE2\x94\x80"},
      {"host: a cut character and a stray byte", "x\xC3\xFFy\xE2\x94", TextEncoding::kHost,
       "x\\xC3\\xFFy\\xE2\\x94"},
      {"host: an escape, a line end, DEL", "\x1b[2J\n\x7F", TextEncoding::kHost,
       "\\x1B[2J\\x0A\\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escaped(c.text, c.encoding), c.shown);
  }
  EXPECT_EQ(Escaped("C:\\RA \"x\"", TextEncoding::kCp437), "C:\\RA \"x\"") << "as it stands";
  EXPECT_EQ(Escaped("C:\\RA \"x\"", TextEncoding::kCp437, true), "C:\\\\RA \\\"x\\\"")
      << "in quotes";
}

class PlainTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlainText();
    unsetenv("JOURNAL_STREAM");
  }
  void TearDown() override {
    ResetPlainText();
    unsetenv("JOURNAL_STREAM");
  }
};

std::string DeviceAndInode(int fd) {
  struct stat info {};
  fstat(fd, &info);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST_F(PlainTextTest, TheJournalsStreamGetsEachLinesPriorityAndNothingElseDoes) {
  struct Case {
    const char* name;
    bool journal;       // JOURNAL_STREAM names standard error
    bool other_stream;  // JOURNAL_STREAM names another file
    std::string lines;
  };
  const Case cases[] = {
      {"the journal", true, false, "<3>error \\x1B\n<5>notice\n<6>info\n"},
      {"another stream of the journal's", false, true, "error \\x1B\nnotice\ninfo\n"},
      {"no journal", false, false, "error \\x1B\nnotice\ninfo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::StreamCapture capture(STDERR_FILENO);
    if (c.journal) setenv("JOURNAL_STREAM", DeviceAndInode(STDERR_FILENO).c_str(), 1);
    if (c.other_stream) setenv("JOURNAL_STREAM", DeviceAndInode(STDIN_FILENO).c_str(), 1);
    EXPECT_EQ(StreamIsJournal(StandardStream::kError), c.journal);
    WritePlainLine(StandardStream::kError, "error \x1b", {}, LineUrgency::kError);
    WritePlainLine(StandardStream::kError, {}, "notice", LineUrgency::kNotice);
    WritePlainLine(StandardStream::kError, {}, "info", LineUrgency::kInfo);
    unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(capture.Finish(), c.lines);
  }
  setenv("JOURNAL_STREAM", "12", 1);
  EXPECT_FALSE(StreamIsJournal(StandardStream::kError)) << "no inode";
  setenv("JOURNAL_STREAM", "x:y", 1);
  EXPECT_FALSE(StreamIsJournal(StandardStream::kError));
}

// Two places for peers' descriptors are enough for any line (stdio's two,
// or one handed over): a descriptor kept off again takes no second place,
// one given up frees its place, and a third stops the program with a word.
TEST_F(PlainTextTest, PeersTakeTwoPlacesAndAThirdIsAnInternalError) {
  KeepPlainTextOff(20);
  KeepPlainTextOff(21);
  KeepPlainTextOff(21);
  LetPlainTextOn(20);
  KeepPlainTextOff(22);
  EXPECT_DEATH(KeepPlainTextOff(23), "the table of peers' descriptors is full \\(2 entries\\)");
}

// A datagram socket in place of /dev/log, and standard error a peer's
// connection: the line goes there, in the system log's format, escaped.
TEST_F(PlainTextTest, ALineForAPeersStreamGoesToTheSystemLogEscaped) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("log-" + std::to_string(getpid()) + ".sock");
  unlink(path.c_str());
  const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  UseSystemLogSocket(path.c_str());
  int peer[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, peer), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(peer[1], STDERR_FILENO);
  KeepPlainTextOff(peer[1]);
  EXPECT_TRUE(StreamIsPeer(StandardStream::kError));
  EXPECT_TRUE(WritePlainLine(StandardStream::kError, "Runtime error 003 (\x1b]52;c;QQ==\x07)",
                             ", tried as /srv/\x9B", LineUrgency::kError));
  EXPECT_TRUE(WriteSystemLogLine("dorvane session x", LineUrgency::kInfo));
  dup2(saved, STDERR_FILENO);
  close(saved);
  char datagram[512] = {};
  const ssize_t n = recv(log, datagram, sizeof datagram, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const std::string first(datagram, static_cast<std::size_t>(n));
  // Facility daemon (3 << 3) with priority err (3); then the time, the name
  // and the process.
  EXPECT_EQ(first.rfind("<27>", 0), 0u) << first;
  const std::string tail = "[" + std::to_string(getpid()) +
                           "]: Runtime error 003 (\\x1B]52;c;QQ==\\x07), tried as /srv/\\x9B";
  EXPECT_TRUE(first.ends_with(tail)) << first;
  const ssize_t m = recv(log, datagram, sizeof datagram, MSG_DONTWAIT);
  ASSERT_GT(m, 0);
  EXPECT_EQ(std::string(datagram, 4), "<30>") << "daemon, info";
  char byte = 0;
  EXPECT_EQ(recv(peer[0], &byte, 1, MSG_DONTWAIT), -1) << "nothing for the peer";
  for (int fd : {log, peer[0], peer[1]}) close(fd);
  unlink(path.c_str());
}

// Fills a pipe to its last byte, and leaves it blocking, as another
// process's stream would be.
void FillUp(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string block(1000, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) > 0) {
  }
  fcntl(fd, F_SETFL, 0);
}

// A pipe nobody reads: a line that may not wait goes nowhere, whole or not
// at all, at once.
TEST(BoundedWrite, AFullPipeTakesAWholeLineOrNothing) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  FillUp(ends[1]);  // blocking again, as another process's stream would be
  const auto start = std::chrono::steady_clock::now();
  const LineWrite result = WriteLineWithin(ends[1], "a line\n", 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(result.outcome, LineWritten::kNoRoom);
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's own flags stay";
  close(ends[0]);
  // The programs ignore SIGPIPE, as this test now does.
  const sighandler_t before = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteLineWithin(ends[1], "a line\n", 0).error, EPIPE) << "nobody reads";
  signal(SIGPIPE, before);
  close(ends[1]);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LogFileTest, ALineNeverRunsOnFromAPieceAnotherLeft) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("logs-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/door.log";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"an empty file", "", "one\n"},
      {"whole lines", "zero\n", "zero\none\n"},
      {"a piece of a line", "zero\ndorv", "zero\ndorv\none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::trunc) << c.before;
    chmod(path.c_str(), 0220);  // the door's user may append, not read
    LogFile file;
    int error = 0;
    ASSERT_TRUE(OpenLogFile(path, &file, &error)) << error;
    EXPECT_EQ(AppendLine(file, "one\n").outcome, LineWritten::kWhole);
    CloseLogFile(&file);
    EXPECT_EQ(ReadFile(path), c.after);
  }
  // A FIFO nobody reads cannot be opened, and the open does not wait.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  LogFile file;
  int error = 0;
  EXPECT_FALSE(OpenLogFile(fifo, &file, &error));
  EXPECT_EQ(error, ENXIO);
  std::filesystem::remove_all(dir);
}

// The end of a program whose restore step waits for room in a pipe nobody
// reads: SIGTERM ends the wait at once, and the program with 143.
int g_full_pipe = -1;
int g_told = -1;

void WaitForAFullPipe() {
  const char byte = 'w';
  (void)!write(g_told, &byte, 1);
  const LineWrite result = WriteLineWithin(g_full_pipe, "the line\n", 60000);
  const char outcome = result.outcome == LineWritten::kSignal ? 's' : '?';
  (void)!write(g_told, &outcome, 1);
}

TEST(BoundedWrite, ASignalEndsTheEndsWaitForRoomWithItsCode) {
  int full[2];
  int told[2];
  ASSERT_EQ(pipe2(full, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  FillUp(full[1]);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    g_full_pipe = full[1];
    g_told = told[1];
    _exit(RunProgram(
        [](int, char**) {
          AtEnd(WaitForAFullPipe);
          return 0;
        },
        0, nullptr));
  }
  close(told[1]);
  char byte = 0;
  ASSERT_EQ(read(told[0], &byte, 1), 1);  // the end's wait has begun
  const auto start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  ASSERT_EQ(read(told[0], &byte, 1), 1);
  EXPECT_EQ(byte, 's');
  for (int fd : {full[0], full[1], told[0]}) close(fd);
}

}  // namespace
}  // namespace pc
