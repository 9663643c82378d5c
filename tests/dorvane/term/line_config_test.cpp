// DORVANE_LINE: every accepted form with what it names, every malformed value
// refused, and the one-line report of a value that names no line; the
// caller's charset and idle limit beside it, and their reports.
#include "dorvane/term/line_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dorvane/door.h"
#include "dorvane/term/line.h"
#include "pc/plain_text.h"

namespace dorvane {
namespace {

TEST(LineConfig, AcceptedForms) {
  // A row gives only the fields its form sets. The defaults stand for the rest, so each row also
  // checks that the parser leaves the other fields at -1, 0 or empty.
  struct Case {
    const char* value;
    LineKind kind;
    const char* path = "";
    int fd = -1;
    const char* host = "";
    int port = 0;
  };
  // Only the first colon ends the form's name, so a path may hold more of them. Brackets around an
  // IPv6 address are taken off, and its zone, as in %eth0, is kept. Numbers are decimal whatever
  // their leading zeros: 023 is port 23. 2147483647 is the largest descriptor an int can hold.
  const Case cases[] = {
      {"", LineKind::kPortDevice},
      {"serial:/dev/ttyUSB0", LineKind::kSerial, "/dev/ttyUSB0"},
      {"serial:relative:with:colons", LineKind::kSerial, "relative:with:colons"},
      {"fd:0", LineKind::kFd, "", 0},
      {"fd:5", LineKind::kFd, "", 5},
      {"fd:2147483647", LineKind::kFd, "", 2147483647},
      {"telnet:7", LineKind::kTelnet, "", 7},
      {"telnet-negotiate:0", LineKind::kTelnetNegotiate, "", 0},
      {"tcp:127.0.0.1:2323", LineKind::kTcp, "", -1, "127.0.0.1", 2323},
      {"tcp:localhost:1", LineKind::kTcp, "", -1, "localhost", 1},
      {"tcp:bbs.example.org:65535", LineKind::kTcp, "", -1, "bbs.example.org", 65535},
      {"tcp:[::1]:2323", LineKind::kTcp, "", -1, "::1", 2323},
      {"tcp:[fe80::1%eth0]:23", LineKind::kTcp, "", -1, "fe80::1%eth0", 23},
      {"listen:0.0.0.0:2323", LineKind::kListen, "", -1, "0.0.0.0", 2323},
      {"listen:[::]:2323", LineKind::kListen, "", -1, "::", 2323},
      {"listen:my-host_1:023", LineKind::kListen, "", -1, "my-host_1", 23},
      {"door32:/bbs/node1/door32.sys", LineKind::kDoor32, "/bbs/node1/door32.sys"},
      {"door32:C:\\BBS\\DOOR32.SYS", LineKind::kDoor32, "C:\\BBS\\DOOR32.SYS"},
      {"stdio", LineKind::kStdio},
      {"none", LineKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A new config for every row, so that nothing set by an earlier form can satisfy a later
    // check.
    LineConfig config;
    const char* problem = ParseLineConfig(c.value, &config);
    // The parser returns null for success and otherwise a text saying what is wrong. gtest streams
    // that text only when the check fails, so a null pointer is not printed.
    ASSERT_EQ(problem, nullptr) << problem;
    EXPECT_EQ(config.kind, c.kind);
    EXPECT_EQ(config.path.view(), c.path);
    EXPECT_EQ(config.fd, c.fd);
    EXPECT_EQ(config.host.view(), c.host);
    EXPECT_EQ(config.port, c.port);
  }
}

TEST(LineConfig, MalformedValuesAreRefused) {
  const std::string long_host(256, 'a');
  const std::string long_path(256, 'p');
  const std::string refused[] = {
      "telent:5",
      "Telnet:5",
      "TCP:127.0.0.1:23",
      "fd",
      "fd:",
      "fd:-1",
      "fd:+3",
      "fd: 3",
      "fd:3 ",
      "fd:0x3",
      "fd:2147483648",
      "fd:99999999999",
      "telnet:",
      "telnet:abc",
      "serial:",
      "serial",
      "stdio:",
      "stdio ",
      " stdio",
      "STDIO",
      "nonE",
      "none:",
      "listen",
      "tcp:",
      "tcp:host",
      "tcp:host:",
      "tcp::2323",
      "tcp:host:0",
      "tcp:host:65536",
      "tcp:host:99999999",
      "tcp:host:-1",
      "tcp:host:23a",
      "tcp:host:2 3",
      "tcp:::1:2323",
      "tcp:[::1]",
      "tcp:[::1]2323",
      "tcp:[::1:2323",
      "tcp:[]:23",
      "tcp:[::g]:23",
      "tcp:[127.0.0.1]:23",
      "tcp:[fe80::1%]:23",
      "tcp:999.1.1.1:23",
      "tcp:1.2.3:23",
      "tcp:host..name:23",
      "tcp:.host:23",
      "tcp:host.:23",
      "tcp:ho st:23",
      "tcp:h/st:23",
      "listen:2323",
      "listen::2323",
      "listen:[::]:0",
      "tcp:" + long_host + ":23",
      "serial:" + long_path,
      "door32:",
      "door32",
      "DOOR32:/bbs/door32.sys",
      "door32:" + long_path,
      "udp:127.0.0.1:23",
      "ssh:host:22",
      "file:/tmp/x",
      "pty",
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    LineConfig config;
    // Only the refusal is checked; what a refused value leaves in config is not promised here.
    EXPECT_NE(ParseLineConfig(value, &config), nullptr);
  }
}

// Standard error, read back through a pipe put in place of descriptor 2.
class StderrCapture {
 public:
  StderrCapture() {
    EXPECT_EQ(pipe(pipe_), 0);
    // The real standard error is saved before dup2 replaces it, as Finish needs it to put
    // descriptor 2 back.
    saved_ = dup(2);
    dup2(pipe_[1], 2);
  }
  // Call it once for each capture, since nothing else restores descriptor 2. Until then the text
  // waits in the pipe, so the code under test must write no more than a pipe holds.
  std::string Finish() {
    // Descriptor 2 and pipe_[1] both name the write end. Both must be given up before the loop
    // below, or read would wait for more instead of returning 0 at the end of the text.
    dup2(saved_, 2);
    close(saved_);
    close(pipe_[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(pipe_[0]);
    return text;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

// The list the report gives, made from the table of forms.
TEST(LineConfig, TheReportListsEveryForm) {
  // The expected list is spelled out in full, so a form added to the table, renamed or moved needs
  // this text changed too.
  EXPECT_EQ(kLineForms,
            "unset, serial:PATH, fd:N, telnet:N, telnet-negotiate:N, tcp:HOST:PORT, stdio, "
            "listen:HOST:PORT, door32:PATH or none");
}

TEST(SetUpLine, ReportsABadValueInOneLine) {
  struct Case {
    std::string value;
    std::string shown;  // how the value appears in the report
  };
  const int closed_fd = 987;
  // The two cases built from this number need it to be closed; fcntl returns -1 for a descriptor
  // that is not open.
  ASSERT_LT(fcntl(closed_fd, F_GETFD), 0);
  // The last row holds a line feed, which the report has to show as \x0A. Written raw, it would
  // split the report and let the value supply a line of its own.
  const Case cases[] = {
      {"telent:5", "telent:5"},
      {"tcp:[::1:2323", "tcp:[::1:2323"},
      {"listen:host:70000", "listen:host:70000"},
      {"fd:" + std::to_string(closed_fd), "fd:" + std::to_string(closed_fd)},
      {"telnet:" + std::to_string(closed_fd), "telnet:" + std::to_string(closed_fd)},
      {"fd:5\nrm -rf", "fd:5\\x0Arm -rf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StderrCapture capture;
    const bool accepted = SetUpLine(c.value);
    const std::string report = capture.Finish();
    EXPECT_FALSE(accepted);
    // Must come before the next check: for an empty report find gives npos, and size() - 1 wraps
    // round to the same value, so the two would compare equal.
    ASSERT_FALSE(report.empty());
    // The first line feed is also the last character, which means exactly one line.
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    EXPECT_NE(report.find("DORVANE_LINE=\"" + c.shown + "\""), std::string::npos) << report;
    EXPECT_NE(report.find(kLineForms), std::string::npos) << report;
  }
  ResetDoor();
}

TEST(SetUpLine, AcceptsAnOpenDescriptorAndSaysNothing) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // All three forms use the same descriptor in turn, so setting up a new line must leave the
  // descriptor of the one before it open.
  for (const std::string form : {"fd:", "telnet:", "telnet-negotiate:"}) {
    SCOPED_TRACE(form);
    StderrCapture capture;
    EXPECT_TRUE(SetUpLine(form + std::to_string(ends[0])));
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_NE(LineHandler(), nullptr);
    EXPECT_FALSE(LineUsesStdio());
  }
  close(ends[0]);
  close(ends[1]);

  // This replaces the telnet line from the last turn of the loop, so a null handler shows that the
  // old one was removed.
  ASSERT_TRUE(SetUpLine("none"));
  EXPECT_EQ(LineHandler(), nullptr);  // the PC's own serial service answers
  ResetDoor();
}

// A line is what its form says: a descriptor of another kind (a board file
// handed over by mistake, /dev/zero, a directory) ends the door with one
// line naming the descriptor and what it is, before anything reads it.
TEST(SetUpLine, RefusesADescriptorThatIsNoLineOfItsForm) {
  // One descriptor of each kind is opened first: a socket, a pipe, a terminal, a regular file, a
  // character device and a directory. They stay open through all the cases, so each number keeps
  // its meaning.
  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // An array and not a pointer to a literal, because mkstemp writes the name it chose over the X
  // characters.
  char file_name[] = "/tmp/line-config-XXXXXX";
  const int file = mkstemp(file_name);
  ASSERT_GE(file, 0);
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  const int directory = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Case {
    const char* form;
    int fd;
    bool accepted;
    const char* said;  // what the report names
  };
  // The forms differ in what they take: fd: a socket or a terminal, the telnet forms a socket
  // only, and stdio a pipe as well. So the same pipe end is refused in the third row and accepted
  // under stdio.
  const Case cases[] = {
      {"fd:", sockets[0], true, ""},
      {"fd:", slave, true, ""},
      {"fd:", pipe_ends[0], false, "is a pipe, not a socket or a terminal"},
      {"fd:", file, false, "is a regular file, not a socket or a terminal"},
      {"fd:", zero, false, "is a device that is no terminal, not a socket or a terminal"},
      {"fd:", directory, false, "is a directory, not a socket or a terminal"},
      {"telnet:", slave, false, "is a terminal, not a socket"},
      {"telnet-negotiate:", file, false, "is a regular file, not a socket"},
      {"stdio", pipe_ends[0], true, ""},
      {"stdio", sockets[0], true, ""},
      {"stdio", slave, true, ""},
      {"stdio", file, false, "descriptor 0 is a regular file, not a pipe, a socket or a terminal"},
      {"stdio", zero, false, "descriptor 0 is a device that is no terminal"},
  };
  const int saved_stdin = dup(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.form << " on " << c.said);
    std::string value = c.form;
    if (value == "stdio") {
      // The stdio form carries no number, so the descriptor under test is put in place of standard
      // input for this one case.
      dup2(c.fd, 0);
    } else {
      value += std::to_string(c.fd);
    }
    StderrCapture capture;
    EXPECT_EQ(SetUpLine(value), c.accepted);
    const std::string report = capture.Finish();
    // Standard input is put back before the checks, so the next case starts from the real one. For
    // the other forms this changes nothing.
    dup2(saved_stdin, 0);
    if (c.accepted) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find(c.said), std::string::npos) << report;
      EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    }
  }
  close(saved_stdin);
  for (int fd :
       {sockets[0], sockets[1], pipe_ends[0], pipe_ends[1], master, slave, file, zero, directory})
    close(fd);
  unlink(file_name);
  ResetDoor();
}

// A line set up keeps the door's report lines off the caller's connection.
// Giving the line up gives that back with the rest, a line set up anew as
// well as the line's reset, so that no later descriptor of that number (a
// pipe that standard error is for a while) loses its lines to the system
// log.
TEST(SetUpLine, AGivenUpLineLetsReportsBackOntoItsDescriptor) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string line = "fd:" + std::to_string(ends[1]);
  const int saved = dup(2);
  // From here until descriptor 2 is restored, anything written to standard error goes into the
  // socket. The results are therefore kept in variables and checked only after that.
  dup2(ends[1], 2);  // standard error is the caller's connection, as under inetd
  const bool set_up = SetUpLine(line);
  const bool kept_off = pc::StreamIsPeer(pc::StandardStream::kError);
  // The first way to give a line up: the reset. Descriptor 2 is still the same socket, so the
  // changed answer comes from the reset alone.
  ResetLine();
  const bool after_reset = pc::StreamIsPeer(pc::StandardStream::kError);
  // The second way: a new line set up over the old one. The line is first set up again, so that
  // there is something for "none" to replace.
  const bool set_up_again = SetUpLine(line) && SetUpLine("none");
  const bool after_new_line = pc::StreamIsPeer(pc::StandardStream::kError);
  dup2(saved, 2);
  close(saved);
  close(ends[0]);
  close(ends[1]);
  EXPECT_TRUE(set_up);
  EXPECT_TRUE(kept_off);
  EXPECT_FALSE(after_reset);
  EXPECT_TRUE(set_up_again);
  EXPECT_FALSE(after_new_line);
  ResetDoor();
}

TEST(CallerSettings, CharsetValues) {
  struct Case {
    const char* value;
    bool accepted;
    CallerCharset charset = CallerCharset::kCp437;
  };
  // Case does not matter in these names, unlike in the forms of DORVANE_LINE, where STDIO is
  // refused. Spaces and line feeds around a name are not trimmed, and an empty value means CP437.
  const Case cases[] = {
      {"", true, CallerCharset::kCp437},
      {"cp437", true, CallerCharset::kCp437},
      {"CP437", true, CallerCharset::kCp437},
      {"utf-8", true, CallerCharset::kUtf8},
      {"UTF-8", true, CallerCharset::kUtf8},
      {"utf8", true, CallerCharset::kUtf8},
      {"auto", true, CallerCharset::kAuto},
      {"Auto", true, CallerCharset::kAuto},
      {"latin1", false},
      {"utf-16", false},
      {"utf", false},
      {" auto", false},
      {"auto ", false},
      {"cp850", false},
      {"utf-8\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts at a value other than the default, so the CP437 rows, the empty one among them, pass
    // only if the parser wrote the result.
    CallerCharset charset = CallerCharset::kAuto;
    const char* problem = ParseCallerCharset(c.value, &charset);
    EXPECT_EQ(problem == nullptr, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(charset, c.charset);
    }
  }
}

TEST(CallerSettings, Keys) {
  struct Case {
    const char* value;
    bool accepted;
    CallerKeys keys = CallerKeys::kBytes;
  };
  const Case cases[] = {
      {"", true, CallerKeys::kBytes},
      {"bytes", true, CallerKeys::kBytes},
      {"BYTES", true, CallerKeys::kBytes},
      {"terminal", true, CallerKeys::kTerminal},
      {"Terminal", true, CallerKeys::kTerminal},
      {"term", false},
      {"terminals", false},
      {" terminal", false},
      {"terminal\n", false},
      {"keys", false},
      {"1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts as the opposite of what the row expects, so an accepted value that left keys
    // untouched would fail.
    CallerKeys keys = c.keys == CallerKeys::kBytes ? CallerKeys::kTerminal : CallerKeys::kBytes;
    const char* problem = ParseCallerKeys(c.value, &keys);
    EXPECT_EQ(problem == nullptr, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(keys, c.keys);
    }
  }
}

TEST(CallerSettings, IdleSeconds) {
  struct Case {
    const char* value;
    bool accepted;
    std::uint32_t seconds = 0;
  };
  // The range is 1 to 86400, which is one day. An empty value gives 0, but a written 0 is refused,
  // so no limit is asked for by leaving the value out. 0300 is 300 and not octal 192.
  const Case cases[] = {
      {"", true, 0},          {"1", true, 1}, {"300", true, 300}, {"0300", true, 300},
      {"86400", true, 86400}, {"0", false},   {"00", false},      {"86401", false},
      {"-5", false},          {"+5", false},  {"5s", false},      {"1.5", false},
      {" 5", false},          {"5 ", false},  {"x", false},       {"99999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // No row expects 7, so the empty value has to write its 0 and cannot pass by leaving the
    // variable alone.
    std::uint32_t seconds = 7;
    const char* problem = ParseIdleSeconds(c.value, &seconds);
    EXPECT_EQ(problem == nullptr, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

TEST(CallerSettings, ABadValueIsReportedInOneLine) {
  struct Case {
    // The three setters share one signature, so a single loop can check the reports of all of
    // them.
    bool (*set_up)(std::string_view);
    std::string value;
    std::string named;  // how the report names the variable and the value
  };
  // In the last row the escape byte is shown as \x1B, so a terminal that displays the report does
  // not carry out the clear screen sequence in the value.
  const Case cases[] = {
      {SetUpCallerCharset, "latin1", "DORVANE_CALLER_CHARSET=\"latin1\""},
      {SetUpCallerKeys, "arrows", "DORVANE_CALLER_KEYS=\"arrows\""},
      {SetUpIdleLimit, "0", "DORVANE_IDLE_S=\"0\""},
      {SetUpIdleLimit, "ten", "DORVANE_IDLE_S=\"ten\""},
      {SetUpIdleLimit, "5\x1b[2J", "DORVANE_IDLE_S=\"5\\x1B[2J\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StderrCapture capture;
    EXPECT_FALSE(c.set_up(c.value));
    const std::string report = capture.Finish();
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    // A position of 0 means the line begins with this text. It also catches an empty report, which
    // the check above would let through.
    EXPECT_EQ(report.find("dorvane: " + c.named + ": "), 0u) << report;
  }
  ResetDoor();
}

TEST(CallerSettings, AcceptedValuesSayNothingAndSetTheLimit) {
  StderrCapture capture;
  EXPECT_TRUE(SetUpCallerCharset("auto"));
  EXPECT_TRUE(SetUpCallerKeys("terminal"));
  // Given in seconds and stored in milliseconds: 90 becomes 90000.
  EXPECT_TRUE(SetUpIdleLimit("90"));
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(Fossil.idle_limit_ms, 90000u);
  // Comes after the 90 on purpose: an empty value must clear a limit set earlier, not just leave
  // it as it is. The capture is finished by now, so this call's output is not checked.
  EXPECT_TRUE(SetUpIdleLimit(""));
  EXPECT_EQ(Fossil.idle_limit_ms, 0u) << "unset: no limit";
  ResetDoor();
}

}  // namespace
}  // namespace dorvane
