// DOOR32.SYS: the line each comm type names, every malformed file refused
// with the line at fault, and the drop file read from disk as a board writes
// it (any case of its name, CR LF or LF), reported in one line when it
// cannot be used.
#include "dorvane/term/door32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/board_fixture.h"

namespace dorvane {
namespace {

// A drop file from its lines as a board writes them.
struct DropFile {
  std::string comm_type = "2";
  std::string handle = "5";
  std::string baud = "38400";
  std::string real_name = "Erika Muster";
  std::string alias = "Eri";
  std::string security = "100";
  std::string minutes = "55";
  std::string node = "1";
  std::string line_end = "\r\n";
  std::size_t lines = 11;  // fewer: the file ends early

  std::string Text() const {
    const std::string all[11] = {comm_type, handle,   baud,    "Zeq BBS 2.0", "12", real_name,
                                 alias,     security, minutes, "1",           node};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += all[i] + line_end;
    return text;
  }
};

TEST(Door32, EachCommTypeNamesItsLine) {
  struct Case {
    const char* name;
    std::string text;
    LineKind kind;
    int fd;
  };
  DropFile telnet;
  DropFile serial;
  serial.comm_type = "1";
  serial.handle = "7";
  DropFile local;
  local.comm_type = "0";
  local.handle = "0";
  DropFile lf = telnet;
  lf.line_end = "\n";
  DropFile blanks = telnet;
  blanks.handle = " 5\t";
  const Case cases[] = {
      {"telnet, CR LF", telnet.Text(), LineKind::kTelnet, 5},
      {"serial", serial.Text(), LineKind::kSerialHandle, 7},
      {"local", local.Text(), LineKind::kNone, -1},
      {"LF line ends", lf.Text(), LineKind::kTelnet, 5},
      {"blanks around a number", blanks.Text(), LineKind::kTelnet, 5},
      {"no line end after the last line", telnet.Text().substr(0, telnet.Text().size() - 2),
       LineKind::kTelnet, 5},
      {"more lines after the eleventh", telnet.Text() + "extra\r\n", LineKind::kTelnet, 5},
      {"DOS's end-of-file mark", telnet.Text() + "\x1A garbage", LineKind::kTelnet, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineConfig config;
    DropFileCaller caller;
    const Door32Problem problem = ParseDoor32(c.text, &config, &caller);
    ASSERT_EQ(problem.what, nullptr) << problem.line << ": " << problem.what;
    EXPECT_EQ(config.kind, c.kind);
    EXPECT_EQ(config.fd, c.fd);
  }
}

// The caller of the drop file: real name, alias, security level, rate and
// minutes left; a name in UTF-8 taken into CP437, one in CP437 as it is.
TEST(Door32, NamesTheCaller) {
  struct Case {
    const char* name;
    DropFile file;
    std::string real_name;  // CP437, as the status lines show it
    std::string alias;
  };
  DropFile utf8;
  utf8.real_name = "J\xC3\xBCrgen M\xC3\xBCller";  // Jürgen Müller in UTF-8
  utf8.alias = "\xE2\x82\xACuro";                  // a euro sign CP437 has not
  DropFile cp437;
  cp437.real_name = "J\x81rgen";  // ü in CP437: no UTF-8
  DropFile long_names;
  long_names.real_name = std::string(40, 'n');
  long_names.alias = "  Blanks  ";
  long_names.node = " 12 ";
  const Case cases[] = {
      {"ASCII", DropFile{}, "Erika Muster", "Eri"},
      {"UTF-8", utf8, "J\x81rgen M\x81ller", "?uro"},
      {"CP437", cp437, "J\x81rgen", "Eri"},
      {"cut and trimmed", long_names, std::string(35, 'n'), "Blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineConfig config;
    DropFileCaller caller;
    const Door32Problem problem = ParseDoor32(c.file.Text(), &config, &caller);
    ASSERT_EQ(problem.what, nullptr) << problem.what;
    EXPECT_TRUE(caller.present);
    EXPECT_EQ(caller.Name.view(), c.real_name);
    EXPECT_EQ(caller.Handle.view(), c.alias);
    EXPECT_EQ(caller.Security, 100u);
    EXPECT_EQ(caller.Baud, 38400u);
    EXPECT_EQ(caller.MinutesLeft, 55u);
    EXPECT_EQ(caller.Node, c.file.node == "1" ? 1u : 12u);
  }
}

TEST(Door32, AMalformedFileNamesTheLineAtFault) {
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const auto with = [](auto change) {
    DropFile file;
    change(file);
    return file.Text();
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"one line", with([](DropFile& f) { f.lines = 1; }), 2},
      {"ten lines", with([](DropFile& f) { f.lines = 10; }), 11},
      {"comm type 3", with([](DropFile& f) { f.comm_type = "3"; }), 1},
      {"comm type a word", with([](DropFile& f) { f.comm_type = "telnet"; }), 1},
      {"comm type empty", with([](DropFile& f) { f.comm_type = ""; }), 1},
      {"comm type negative", with([](DropFile& f) { f.comm_type = "-1"; }), 1},
      {"handle not a number", with([](DropFile& f) { f.handle = "0x5"; }), 2},
      {"handle negative", with([](DropFile& f) { f.handle = "-5"; }), 2},
      {"handle too large", with([](DropFile& f) { f.handle = "2147483648"; }), 2},
      {"handle empty", with([](DropFile& f) { f.handle = ""; }), 2},
      {"baud not a number", with([](DropFile& f) { f.baud = "38400bps"; }), 3},
      {"baud too long", with([](DropFile& f) { f.baud = "99999999999"; }), 3},
      {"security level not a number", with([](DropFile& f) { f.security = "Sysop"; }), 8},
      {"time left not a number", with([](DropFile& f) { f.minutes = "1:30"; }), 9},
      {"node not a number", with([](DropFile& f) { f.node = "eins"; }), 11},
      {"node empty", with([](DropFile& f) { f.node = ""; }), 11},
      {"cut by the end-of-file mark", "2\r\n5\r\n\x1A" + DropFile().Text(), 3},
      {"a bad line before the end", "2\nx\n", 2},
      {"five good lines", with([](DropFile& f) { f.lines = 5; }), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineConfig config;
    DropFileCaller caller;
    const Door32Problem problem = ParseDoor32(c.text, &config, &caller);
    EXPECT_NE(problem.what, nullptr);
    EXPECT_EQ(problem.line, c.line);
  }
}

// Standard error, read back through a pipe put in place of descriptor 2.
std::string ReportOf(const std::string& value, bool* accepted) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  const int saved = dup(2);
  dup2(ends[1], 2);
  *accepted = SetUpLine(value);
  dup2(saved, 2);
  close(saved);
  close(ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(ends[0]);
  return text;
}

class Door32File : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    ResetDoor();
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
    for (int fd : open_) close(fd);
  }
  // A descriptor the door may inherit: one end of a socket pair.
  int OpenSocket() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    open_.push_back(ends[0]);
    open_.push_back(ends[1]);
    return ends[1];
  }
  std::string Write(const std::string& name, const std::string& text) {
    return board.Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  testing_support::BoardFixture board;
  std::vector<int> open_;
};

// A drop file of more than the door reads, its eleven lines whole at the
// start, is read as any other.
TEST_F(Door32File, ALongFileIsReadWhereItsLinesEnd) {
  DropFile file;
  file.handle = std::to_string(OpenSocket());
  Write("door32.sys", file.Text() + std::string(8000, 'x'));
  bool accepted = false;
  EXPECT_EQ(ReportOf("door32:" + board.path() + "/door32.sys", &accepted), "");
  EXPECT_TRUE(accepted);
}

TEST_F(Door32File, FoundWhateverTheCaseOfItsName) {
  DropFile file;
  file.handle = std::to_string(OpenSocket());
  Write("NODE1/DOOR32.SYS", file.Text());
  bool accepted = false;
  EXPECT_EQ(ReportOf("door32:" + board.path() + "/node1/door32.sys", &accepted), "");
  EXPECT_TRUE(accepted);
  EXPECT_NE(LineHandler(), nullptr);

  file.comm_type = "0";
  Write("NODE1/DOOR32.SYS", file.Text());
  EXPECT_EQ(ReportOf("door32:" + board.path() + "/Node1/Door32.Sys", &accepted), "");
  EXPECT_TRUE(accepted);
  EXPECT_EQ(LineHandler(), nullptr) << "local: no driver answers";
}

TEST_F(Door32File, AFileThatCannotBeUsedIsReportedInOneLine) {
  struct Case {
    const char* name;
    std::string file_text;  // empty: no file written
    std::string path;       // under the board directory
    std::string says;       // in the report, after the file's name
  };
  DropFile closed;
  closed.handle = "987";
  ASSERT_LT(fcntl(987, F_GETFD), 0);
  DropFile bad_type;
  bad_type.comm_type = "9";
  DropFile serial_closed = closed;
  serial_closed.comm_type = "1";
  // Handles open on what is no line: a regular file, and a socket for a
  // serial port.
  DropFile file_handle;
  const int regular = open(Write("other.bin", "x").c_str(), O_RDWR | O_CLOEXEC);
  open_.push_back(regular);
  file_handle.handle = std::to_string(regular);
  DropFile socket_for_serial;
  socket_for_serial.comm_type = "1";
  socket_for_serial.handle = std::to_string(OpenSocket());
  // More than the door reads before its eleventh line ends.
  DropFile overlong;
  overlong.real_name = std::string(5000, 'n');
  const Case cases[] = {
      {"missing", "", "/door32.sys", "/door32.sys: No such file or directory"},
      {"a directory", "", "", ": Is a directory"},
      {"a bad comm type", bad_type.Text(), "/door32.sys", "/door32.sys line 1: the comm type"},
      {"a telnet handle not open", closed.Text(), "/door32.sys",
       "/door32.sys line 2: descriptor 987 is not open"},
      {"a serial handle not open", serial_closed.Text(), "/door32.sys",
       "/door32.sys line 2: descriptor 987 is not open"},
      {"a telnet handle on a regular file", file_handle.Text(), "/door32.sys",
       "/door32.sys line 2: descriptor " + file_handle.handle + " is a regular file, not a socket"},
      {"a serial handle on a socket", socket_for_serial.Text(), "/door32.sys",
       "/door32.sys line 2: descriptor " + socket_for_serial.handle +
           " is a socket, not a terminal (a serial port)"},
      {"eleven lines longer than the door reads", overlong.Text(), "/door32.sys",
       "/door32.sys: its first eleven lines hold more than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file_text.empty()) Write("door32.sys", c.file_text);
    const std::string value = "door32:" + board.path() + c.path;
    bool accepted = true;
    const std::string report = ReportOf(value, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    EXPECT_EQ(report.find("dorvane: DORVANE_LINE=\"" + value + "\": " + board.path() + c.says), 0u)
        << report;
    std::filesystem::remove(board.PathOf("door32.sys"));
  }
}

// A board writes the file for its own user; the door may only read it.
TEST_F(Door32File, AReadOnlyDropFileIsReadAndLeftAsItWas) {
  DropFile file;
  file.handle = std::to_string(OpenSocket());
  const std::string path = Write("DOOR32.SYS", file.Text());
  chmod(path.c_str(), 0444);
  const auto before = board.Take();
  bool accepted = false;
  {
    testing_support::WithoutRootRights as_a_user;
    EXPECT_EQ(ReportOf("door32:" + path, &accepted), "");
  }
  EXPECT_TRUE(accepted);
  EXPECT_EQ(board.Take(), before);
}

// Comm type 1: the board's open port, used raw for the run at the rate the
// board set, and handed back exactly as it was, hang-up on close included.
TEST_F(Door32File, ASerialHandleIsUsedAsTheBoardSetItAndGivenBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  open_.push_back(master);
  open_.push_back(slave);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  cfsetispeed(&before, B115200);
  cfsetospeed(&before, B115200);
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  DropFile file;
  file.comm_type = "1";
  file.handle = std::to_string(slave);
  file.baud = "115200";
  bool accepted = false;
  EXPECT_EQ(ReportOf("door32:" + Write("door32.sys", file.Text()), &accepted), "");
  ASSERT_TRUE(accepted);
  SetInt14Handler(LineHandler());
  FossilInit(0, 9600);
  EXPECT_TRUE(Fossil.CarrierAtStart);

  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw for the run";
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B115200)) << "the board's rate stays";

  FossilSendChar('\xDB');
  FossilSendChar('\n');
  pc::ServiceDevices();
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char got[8] = {};
  EXPECT_EQ(read(master, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "\xDB\n") << "bytes unchanged";
  ASSERT_EQ(write(master, "k", 1), 1);
  EXPECT_EQ(GetKey(), 'k');

  ResetDoor();  // what the program's end does
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag) << "HUPCL as the board had it";
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_GE(fcntl(slave, F_GETFD), 0) << "never closed";
}

}  // namespace
}  // namespace dorvane
