// The Linux line drivers end to end on real descriptors: socket pairs for
// fd: and telnet:, a pseudo-terminal for a serial device, loopback TCP for
// tcp: and listen:. The door's own FOSSIL calls drive them; the other end
// is read and written here with bounded polls, never a sleep.
#include "dorvane/term/line_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/run.h"
#include "dorvane/screens/farewell.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/line_ends.h"
#include "dorvane/term/output.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "support/board_fixture.h"
#include "support/case_table.h"

namespace dorvane {
namespace {

constexpr int kPeerTimeoutMs = 3000;

// --- The other end -----------------------------------------------------------

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kPeerTimeoutMs) != 1) return false;
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until count bytes came, the end of input, or a quiet timeout.
std::string ReadBytes(int fd, std::size_t count, int timeout_ms = kPeerTimeoutMs) {
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) break;
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Neither a byte nor the end of input arrives within timeout_ms.
bool Quiet(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 0;
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string DoubleIac(std::string_view bytes) {
  std::string wire;
  for (char ch : bytes) {
    wire.push_back(ch);
    if (ch == '\xFF') wire.push_back(ch);
  }
  return wire;
}

// A listening loopback socket on a port the system picks.
int LoopbackListener(int family, std::uint16_t* port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return fd;
}

// A loopback port that nothing listens on at the moment.
std::uint16_t FreePort() {
  std::uint16_t port = 0;
  const int fd = LoopbackListener(AF_INET, &port);
  close(fd);
  return port;
}

int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// --- Lines under test --------------------------------------------------------

// One way to reach the door: the DORVANE_LINE value, the far end, and what
// to do once the door has opened the line (accept a TCP connection).
struct Peer {
  std::string value;
  int fd = -1;             // the caller's end
  std::vector<int> extra;  // descriptors to close afterwards
  bool telnet = false;
  std::function<void(Peer&)> after_open;
};

enum class Transport { kFd, kTelnet, kSerial, kTcp };

Peer MakePeer(Transport transport) {
  Peer peer;
  switch (transport) {
    case Transport::kFd:
    case Transport::kTelnet: {
      int ends[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      peer.fd = ends[0];
      peer.extra.push_back(ends[1]);
      peer.telnet = transport == Transport::kTelnet;
      peer.value = (peer.telnet ? "telnet:" : "fd:") + std::to_string(ends[1]);
      break;
    }
    case Transport::kSerial: {
      int master = -1, slave = -1;
      char name[128] = {};
      EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
      // The caller's end stays raw too, so the bytes are the bytes.
      termios modes{};
      tcgetattr(master, &modes);
      cfmakeraw(&modes);
      tcsetattr(master, TCSANOW, &modes);
      peer.fd = master;
      close(slave);  // the driver opens the device by its name
      peer.value = std::string("serial:") + name;
      break;
    }
    case Transport::kTcp: {
      std::uint16_t port = 0;
      const int listener = LoopbackListener(AF_INET, &port);
      EXPECT_GE(listener, 0);
      peer.extra.push_back(listener);
      peer.value = "tcp:127.0.0.1:" + std::to_string(port);
      peer.after_open = [listener](Peer& p) { p.fd = accept(listener, nullptr, nullptr); };
      break;
    }
  }
  return peer;
}

class LineTest : public ::testing::Test {
 protected:
  // Real descriptors and the real wait loop.
  void SetUp() override {
    pc::ResetPc();
    ResetDoor();
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
    for (Peer& peer : peers_) ClosePeer(peer);
  }

  // Opens the line as the door does: DORVANE_LINE, the driver, FossilInit.
  Peer& Start(Transport transport) {
    peers_.push_back(MakePeer(transport));
    Peer& peer = peers_.back();
    EXPECT_TRUE(SetUpLine(peer.value));
    SetInt14Handler(LineHandler());
    FossilInit(0, 38400);
    if (peer.after_open) peer.after_open(peer);
    EXPECT_GE(peer.fd, 0);
    return peer;
  }
  static void ClosePeer(Peer& peer) {
    if (peer.fd >= 0) close(peer.fd);
    for (int fd : peer.extra) close(fd);
    peer.fd = -1;
    peer.extra.clear();
  }

  // What the caller's end receives of the door's output once the door waits.
  static std::string Received(Peer& peer, std::size_t count) {
    std::string bytes;
    for (int round = 0; round < 1000 && bytes.size() < count; ++round) {
      pc::ServiceDevices();
      bytes += ReadBytes(peer.fd, count - bytes.size(), 5);
    }
    return bytes;
  }

  // Runs GetKey and tells whether the door ended there with exit code 0. A
  // local key is ready, so a GetKey that turns to the keyboard returns it.
  static bool GetKeyEndsTheDoor(int* key) {
    pc::ClearKeyboard();
    pc::PushKey(pc::CharKey('L'));
    try {
      *key = GetKey();
      pc::ClearKeyboard();
      return false;
    } catch (const pc::ProgramEnd& end) {
      EXPECT_EQ(end.code, 0);
      pc::ClearKeyboard();
      return true;
    }
  }

  // The caller's next key, as GetKey reads it, or a failure of the test when
  // none comes within the peer's time: a byte the driver lost must not hang
  // the test.
  static std::uint8_t Key() {
    Fossil.idle_limit_ms = kPeerTimeoutMs;
    try {
      const std::uint8_t key = GetKey();
      Fossil.idle_limit_ms = 0;
      return key;
    } catch (const CallerIdle&) {
      Fossil.idle_limit_ms = 0;
      throw std::runtime_error("no key came from the caller within the peer's time");
    }
  }

  std::vector<Peer> peers_;
};

// The tests that every way to reach the door must pass, each transport a
// test of its own on a fresh fixture. The tables of cases on LineTest are
// instantiated as Lines/, which tests/CMakeLists.txt labels realtime as it
// does LineTest.
struct TransportCase {
  const char* name;
  Transport transport;
};
const TransportCase kTransportCases[] = {
    {"fd", Transport::kFd},
    {"telnet", Transport::kTelnet},
    {"serial", Transport::kSerial},
    {"tcp", Transport::kTcp},
};
using EachTransportTest = testing_support::CaseTest<LineTest, TransportCase>;
INSTANTIATE_TEST_SUITE_P(Lines, EachTransportTest, testing_support::ValuesOf(kTransportCases),
                         testing_support::CaseName());

TEST_P(EachTransportTest, AnswersAsADriverWithCarrier) {
  Start(TheCase().transport);
  EXPECT_EQ(Fossil.FossilRegisters.ax & 0x0080, 0x0080);
  EXPECT_TRUE(Fossil.CarrierAtStart);
  // Carrier, the bit FOSSILs always set, transmit buffer empty and with room.
  EXPECT_EQ(FossilStatus(), 0x6088);
}

TEST_P(EachTransportTest, EveryByteValuePassesBothWays) {
  const std::string values = AllByteValues();
  Peer& peer = Start(TheCase().transport);

  for (char ch : values) FossilSendChar(static_cast<std::uint8_t>(ch));
  const auto* block = reinterpret_cast<const std::uint8_t*>(values.data());
  EXPECT_EQ(FossilSendBlock(block, 256), 256);
  const std::string wire = peer.telnet ? DoubleIac(values + values) : values + values;
  EXPECT_EQ(Received(peer, wire.size()), wire);
  EXPECT_TRUE(Quiet(peer.fd, 10)) << "nothing more";

  ASSERT_TRUE(WriteAll(peer.fd, peer.telnet ? DoubleIac(values) : values));
  std::string keys;
  for (std::size_t i = 0; i < values.size(); ++i) keys.push_back(static_cast<char>(Key()));
  EXPECT_EQ(keys, values);
  EXPECT_TRUE(CarrierDetect());
}

// telnet-negotiate: the door itself puts a plain telnet client into
// character mode before anything else, then works as telnet: does.
TEST_F(LineTest, TelnetNegotiateAsksForCharacterModeBeforeTheFirstByte) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  peers_.push_back(Peer{.fd = ends[0], .extra = {ends[1]}, .telnet = true});
  ASSERT_TRUE(SetUpLine("telnet-negotiate:" + std::to_string(ends[1])));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  FossilSendChar(0xFF);
  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO SUPPRESS-GO-AHEAD.
  EXPECT_EQ(Received(peers_.back(), 11), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFF");
  // The client's answers are taken out of its input.
  ASSERT_TRUE(WriteAll(ends[0], "\xFF\xFD\x01\xFF\xFD\x03k"));
  EXPECT_EQ(Key(), 'k');
}

TEST_F(LineTest, StatusShowsReceivedBytesAndBufferedOutput) {
  Peer& peer = Start(Transport::kFd);
  ASSERT_TRUE(WriteAll(peer.fd, "k"));
  for (int round = 0; round < 100 && (FossilStatus() & kStatusReceiveReady) == 0; ++round) {
    pollfd p{peer.extra[0], POLLIN, 0};
    poll(&p, 1, 10);
    pc::ServiceDevices();
  }
  EXPECT_EQ(FossilStatus(), 0x6188);
  FossilSendChar('x');
  EXPECT_EQ(FossilStatus() & (kStatusTransmitEmpty | kStatusTransmitRoom), kStatusTransmitRoom);
  EXPECT_EQ(Key(), 'k');
  EXPECT_EQ(ReadBytes(peer.fd, 1), "x") << "the wait sent what was buffered";
}

struct PeerClosingCase {
  const char* name;
  Transport transport;
  bool waiting;  // the door waits for a key as the caller hangs up
};
const PeerClosingCase kPeerClosingCases[] = {
    {"fd, door waiting", Transport::kFd, true},         {"fd", Transport::kFd, false},
    {"telnet, door waiting", Transport::kTelnet, true}, {"telnet", Transport::kTelnet, false},
    {"serial, door waiting", Transport::kSerial, true}, {"serial", Transport::kSerial, false},
    {"tcp, door waiting", Transport::kTcp, true},       {"tcp", Transport::kTcp, false},
};
using PeerClosingTest = testing_support::CaseTest<LineTest, PeerClosingCase>;

TEST_P(PeerClosingTest, ThePeerClosingEndsTheDoorAtItsNextKeyRead) {
  const PeerClosingCase& c = TheCase();
  Peer& peer = Start(c.transport);
  int key = 0;
  if (c.waiting) {
    // The caller types, sees the door's answer and hangs up while the
    // door waits for the next key.
    std::jthread caller([fd = peer.fd] {
      WriteAll(fd, "a");
      ReadBytes(fd, 1);
      close(fd);
    });
    peer.fd = -1;
    EXPECT_FALSE(GetKeyEndsTheDoor(&key));
    EXPECT_EQ(key, 'a');
    FossilSendChar('!');
    EXPECT_TRUE(GetKeyEndsTheDoor(&key)) << "key " << key;
    caller.join();
  } else {
    // The caller hangs up while the door is drawing and does not wait.
    close(peer.fd);
    peer.fd = -1;
    for (int i = 0; i < 300; ++i) FossilSendChar('x');
    pc::ServiceDevices();
    EXPECT_TRUE(CarrierDetect()) << "the loss is told by the next receive";
    EXPECT_TRUE(GetKeyEndsTheDoor(&key)) << "key " << key;
  }
  EXPECT_FALSE(CarrierDetect());
}
INSTANTIATE_TEST_SUITE_P(Lines, PeerClosingTest, testing_support::ValuesOf(kPeerClosingCases),
                         testing_support::CaseName());

// Thousands of Enters are queued when the caller hangs up; each would open a
// screen. The door answers every key, as it draws a screen, and must end
// within a few keys instead of after all of them.
TEST_P(EachTransportTest, AHangUpEndsTheDoorWhateverKeysAreStillQueued) {
  const Transport transport = TheCase().transport;
  Peer& peer = Start(transport);
  // What a pseudo-terminal holds; a socket holds far more.
  const std::size_t queued = transport == Transport::kSerial ? 4000 : 60000;
  ASSERT_TRUE(WriteAll(peer.fd, std::string(queued, '\r')));
  close(peer.fd);
  peer.fd = -1;
  int keys = 0;
  int key = 0;
  while (keys < 100000 && !GetKeyEndsTheDoor(&key)) {
    ++keys;
    FossilSendChar('.');
  }
  EXPECT_LE(keys, 3);
}

// On stdio the output may still flow when the input's writer has gone, so
// answering the queued keys never fails: the end of the other side itself
// must end the door. Standard input and output of this test are two pipes
// for the while.
TEST_F(LineTest, StdioEndsWhenTheWriterHasGoneWhateverIsQueued) {
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  ASSERT_TRUE(WriteAll(in[1], std::string(60000, '\r')));
  close(in[1]);
  std::fflush(stdout);
  const int saved_in = dup(0);
  const int saved_out = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  bool carrier_at_start = false;
  bool ended = false;
  int keys = 0;
  if (SetUpLine("stdio")) {
    SetInt14Handler(LineHandler());
    FossilInit(0, 38400);
    carrier_at_start = Fossil.CarrierAtStart;
    int key = 0;
    while (keys < 100000 && !(ended = GetKeyEndsTheDoor(&key))) {
      ++keys;
      FossilSendChar('.');
    }
    ResetLine();
  }
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  for (int fd : {saved_in, saved_out, in[0], out[0], out[1]}) close(fd);
  EXPECT_TRUE(carrier_at_start);
  EXPECT_TRUE(ended);
  EXPECT_LE(keys, 3);
}

TEST_P(EachTransportTest, WithoutCarrierAtStartAHangUpHandsOverToTheLocalKeyboard) {
  Peer& peer = Start(TheCase().transport);
  Fossil.CarrierAtStart = false;  // as when the carrier came after the door started
  close(peer.fd);
  peer.fd = -1;
  int key = 0;
  EXPECT_FALSE(GetKeyEndsTheDoor(&key));
  EXPECT_EQ(key, 'L');
  EXPECT_FALSE(CarrierDetect());
  pc::PushKey(pc::CharKey('M'));
  EXPECT_EQ(Key(), 'M');
}

TEST_F(LineTest, SighupIsALostCarrierThatEndsTheWait) {
  Peer& peer = Start(Transport::kFd);
  LineHangUp();
  int key = 0;
  EXPECT_TRUE(GetKeyEndsTheDoor(&key)) << "key " << key;
  EXPECT_FALSE(CarrierDetect());
  // Output into a line that has gone is taken and dropped, never waited on.
  const std::uint8_t block[300] = {};
  for (int i = 0; i < 10000; ++i) FossilSendChar('x');
  EXPECT_EQ(FossilSendBlock(block, sizeof block), sizeof block);
  EXPECT_TRUE(Quiet(peer.fd, 20)) << "nothing sent, the descriptor left open";
}

// The door hands ">Bitte warten<" to the line and then reads a large board
// without waiting. The prompt must leave while it reads, not together with
// the ranking after the scan: on a packet socket each send of the driver
// arrives as one message, so the message that holds the prompt must end
// with it.
TEST_F(LineTest, WhatTheDoorDrewLeavesWhileItReadsItsFiles) {
  testing_support::BoardFixture board;
  std::vector<testing_support::UserFields> users(500);
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].handle = "Caller " + std::to_string(i);
    users[i].calls = static_cast<std::int32_t>(i);
  }
  board.WriteUsers(users);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_TRUE(SetUpLine("fd:" + std::to_string(ends[1])));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  Door.UserBaseDir = Text(board.path());
  OutputMode = OutputChannels::kLocalAndCaller;
  ASSERT_TRUE(WriteAll(ends[0], "x"));  // the key after the ranking

  ShowTopCallers();

  std::vector<std::string> messages;
  char buffer[1 << 16];
  for (ssize_t n; (n = recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    messages.emplace_back(buffer, static_cast<std::size_t>(n));
  const std::string_view prompt = ">Bitte warten<";
  int with_prompt = 0;
  for (const std::string& message : messages) {
    if (message.find(prompt) == std::string::npos) continue;
    ++with_prompt;
    EXPECT_TRUE(message.ends_with(prompt)) << "sent with what came after the scan";
    EXPECT_EQ(message.find("Caller 499"), std::string::npos) << "the ranking came with it";
  }
  EXPECT_EQ(with_prompt, 1);
  close(ends[0]);
  close(ends[1]);
}

// The caller hangs up (here SIGHUP, at 1 s) during the farewell, which waits
// 25 ms 304 times and reads no key: nobody is left to watch it, so its waits
// end at once and the release takes no time, instead of the door going on
// for 7.6 s. Also when the caller had stopped reading and the farewell
// waits for room to send.
struct FarewellCase {
  const char* name;
  bool stopped_reading;
};
const FarewellCase kFarewellCases[] = {
    {"caller reading", false},
    {"caller stopped reading", true},
};
using FarewellHangUpTest = testing_support::CaseTest<LineTest, FarewellCase>;

TEST_P(FarewellHangUpTest, AHangUpDuringTheFarewellEndsItsWaits) {
  Start(Transport::kFd);
  if (TheCase().stopped_reading) {
    const std::uint8_t block[1000] = {};
    while (FossilSendBlock(block, sizeof block) == sizeof block) pc::ServiceDevices();
  }
  pc::VirtualClock clock;
  pc::UseClock(&clock);
  clock.At(1000, [] { LineHangUp(); });
  OutputMode = OutputChannels::kLocalAndCaller;
  Marquee.MarqueeText = Text(std::string(45, 'x'));
  Marquee.MarqueeOuterColor = 8;
  Marquee.MarqueeInnerColor = 7;
  Marquee.MarqueeCenterColor = 15;
  FarewellMarquee(25, 15, 12);
  FossilDeinit();
  EXPECT_EQ(clock.Now(), 1000u);
  EXPECT_EQ(clock.sleeps().size(), 304u) << "every step still ran, without its wait";
  pc::UseClock(nullptr);
}
INSTANTIATE_TEST_SUITE_P(Lines, FarewellHangUpTest, testing_support::ValuesOf(kFarewellCases),
                         testing_support::CaseName());

TEST_F(LineTest, SighupBeforeTheLineIsOpenEndsTheProgram) {
  ASSERT_TRUE(SetUpLine("none"));
  try {
    LineHangUp();
    ADD_FAILURE() << "SIGHUP must end a door without a line";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 0);  // as a lost carrier
  }
}

// A megabyte each way through 4 KiB buffers: the caller types, the door
// echoes its keys, and the caller reads the echo while it types.
TEST_P(EachTransportTest, AFloodFarLargerThanTheBuffersArrivesWhole) {
  constexpr std::size_t kBytes = 1 << 20;
  Peer& peer = Start(TheCase().transport);
  std::string flood(kBytes, '\0');
  for (std::size_t i = 0; i < kBytes; ++i) {
    char ch = static_cast<char>((i * 131 + i / 256) & 0xFF);
    if (peer.telnet && ch == '\r') ch = '\n';  // CR LF would be one CR
    flood[i] = ch;
  }
  const std::string wire = peer.telnet ? DoubleIac(flood) : flood;
  std::string echo;
  std::jthread caller([&] {
    std::size_t sent = 0;
    char buffer[8192];
    while (echo.size() < wire.size()) {
      pollfd p{peer.fd, static_cast<short>(POLLIN | (sent < wire.size() ? POLLOUT : 0)), 0};
      if (poll(&p, 1, kPeerTimeoutMs) != 1) break;
      if ((p.revents & POLLOUT) && sent < wire.size()) {
        const ssize_t n =
            write(peer.fd, wire.data() + sent, std::min<std::size_t>(4096, wire.size() - sent));
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      if (p.revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(peer.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        echo.append(buffer, static_cast<std::size_t>(n));
      }
    }
  });
  // The door echoes a line of keys at a time, as a block, and what the
  // driver cannot take at once byte by byte, waiting for room.
  std::size_t mismatches = 0;
  std::uint8_t line[100];
  for (std::size_t i = 0; i < kBytes;) {
    std::size_t n = 0;
    for (; n < sizeof line && i < kBytes; ++n, ++i) {
      line[n] = Key();
      mismatches += line[n] != static_cast<std::uint8_t>(flood[i]);
    }
    for (std::size_t k = FossilSendBlock(line, static_cast<std::uint16_t>(n)); k < n; ++k)
      FossilSendChar(line[k]);
  }
  FossilDeinit();  // hands over what is still buffered
  caller.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(echo.size(), wire.size());
  EXPECT_TRUE(echo == wire);
}

TEST_P(EachTransportTest, ACallerWhoStopsReadingCostsNoMemoryAndNoHang) {
  Peer& peer = Start(TheCase().transport);
  std::uint8_t block[1000];
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>('a' + i % 26);

  // Offer blocks until the system's buffers and the driver's are full.
  std::size_t offered = 0, taken = 0;
  int short_takes = 0;
  for (int i = 0; i < 20000 && short_takes < 3; ++i) {
    const std::uint16_t n = FossilSendBlock(block, sizeof block);
    offered += sizeof block;
    taken += n;
    if (n < sizeof block) ++short_takes;
    pc::ServiceDevices();
  }
  EXPECT_EQ(short_takes, 3) << "the driver must take fewer bytes once full";
  EXPECT_LT(taken, offered);
  EXPECT_LT(FossilSendBlock(block, sizeof block), sizeof block);
  EXPECT_TRUE(CarrierDetect()) << "a caller who does not read is still there";
  EXPECT_EQ(FossilStatus() & kStatusTransmitRoom, 0);
  EXPECT_EQ(dynamic_cast<LineDriver*>(LineHandler())->TransmitBuffered(), LineDriver::kBufferBytes);

  // Then the caller hangs up: the door must not wait for room any more.
  close(peer.fd);
  peer.fd = -1;
  for (int i = 0; i < 10000; ++i) FossilSendChar('z');
  int key = 0;
  EXPECT_TRUE(GetKeyEndsTheDoor(&key)) << "key " << key;
}

TEST_P(EachTransportTest, ReleaseSendsWhatIsLeftAndKeepsTheLineOpen) {
  Peer& peer = Start(TheCase().transport);
  const std::string text = "auf Wiedersehen\r\n";
  for (char ch : text) FossilSendChar(static_cast<std::uint8_t>(ch));
  FossilDeinit();
  EXPECT_EQ(ReadBytes(peer.fd, text.size()), text);
  // Still connected: the caller's bytes reach the line, and no end of
  // input was sent to the caller.
  ASSERT_TRUE(WriteAll(peer.fd, "z"));
  EXPECT_EQ(Key(), 'z');
  EXPECT_TRUE(Quiet(peer.fd, 50));
}

TEST_F(LineTest, InheritedDescriptorsGetTheirModesBack) {
  // A pseudo-terminal handed over as fd:N is made non-blocking for the run only.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int flags = fcntl(master, F_GETFL);
  ASSERT_TRUE(SetUpLine("fd:" + std::to_string(master)));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  EXPECT_TRUE(Fossil.CarrierAtStart);
  EXPECT_NE(fcntl(master, F_GETFL) & O_NONBLOCK, 0);
  ResetLine();  // what the program's end does
  EXPECT_EQ(fcntl(master, F_GETFL), flags);
  EXPECT_GE(fcntl(master, F_GETFD), 0) << "an inherited descriptor is never closed";
  close(master);
  close(slave);

  // A socket's flags are never touched.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int socket_flags = fcntl(ends[1], F_GETFL);
  ASSERT_TRUE(SetUpLine("telnet:" + std::to_string(ends[1])));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  EXPECT_EQ(fcntl(ends[1], F_GETFL), socket_flags);
  close(ends[0]);
  close(ends[1]);
}

int NoDelay(int fd) {
  int value = -1;
  socklen_t size = sizeof value;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
  return value;
}

// A TCP socket handed over sends every write at once for the run, however
// the board had it (the second write of a screen must not wait for the
// caller's acknowledgement of the first), and gets the board's setting back
// at the end, as the descriptor flags do.
struct NoDelayCase {
  const char* name;
  const char* form;  // "stdio": the socket as standard input and output
  int board_setting;
};
const NoDelayCase kNoDelayCases[] = {
    {"fd, TCP_NODELAY off", "fd:", 0},
    {"telnet, TCP_NODELAY off", "telnet:", 0},
    {"telnet-negotiate, TCP_NODELAY off", "telnet-negotiate:", 0},
    {"stdio, TCP_NODELAY off", "stdio", 0},
    {"fd, TCP_NODELAY on", "fd:", 1},
};
using NoDelayTest = testing_support::CaseTest<LineTest, NoDelayCase>;

TEST_P(NoDelayTest, AHandedOverTcpSocketSendsAtOnceForTheRunOnly) {
  const NoDelayCase& c = TheCase();
  std::uint16_t port = 0;
  const int listener = LoopbackListener(AF_INET, &port);
  const int caller = ConnectLoopback(port);
  const int door_end = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(door_end, 0);
  setsockopt(door_end, IPPROTO_TCP, TCP_NODELAY, &c.board_setting, sizeof c.board_setting);
  const bool stdio = std::string_view(c.form) == "stdio";
  int saved_in = -1, saved_out = -1;
  if (stdio) {
    std::fflush(stdout);
    saved_in = dup(0);
    saved_out = dup(1);
    dup2(door_end, 0);
    dup2(door_end, 1);
  }
  ASSERT_TRUE(SetUpLine(stdio ? std::string("stdio") : c.form + std::to_string(door_end)));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  const int during = NoDelay(door_end);
  FossilSendChar('x');
  FossilDeinit();
  ResetLine();  // what the program's end does
  const int after = NoDelay(door_end);
  if (stdio) {
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
  }
  EXPECT_EQ(during, 1);
  EXPECT_EQ(after, c.board_setting);
  const bool greets = std::string_view(c.form) == "telnet-negotiate:";
  EXPECT_EQ(ReadBytes(caller, greets ? 10 : 1).back(), 'x');
  for (int fd : {listener, caller, door_end}) close(fd);
}
INSTANTIATE_TEST_SUITE_P(Lines, NoDelayTest, testing_support::ValuesOf(kNoDelayCases),
                         testing_support::CaseName());

// A socket of another kind has no such setting and works as ever.
TEST_F(LineTest, ASocketOfAnotherKindSendsAsEver) {
  Peer& peer = Start(Transport::kFd);
  FossilSendChar('y');
  FossilDeinit();
  EXPECT_EQ(ReadBytes(peer.fd, 1), "y");
}

struct RateCase {
  const char* name;
  std::uint16_t rate;
  speed_t speed;
};
const RateCase kRateCases[] = {
    {"at 38400 bps", 38400, B38400},
    {"at 19200 bps", 19200, B19200},
    {"at 9600 bps", 9600, B9600},
};
using SerialRateTest = testing_support::CaseTest<LineTest, RateCase>;

TEST_P(SerialRateTest, SerialDeviceIsRaw8N1AtTheRateAndNeverHangsUp) {
  const RateCase& c = TheCase();
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  before.c_cflag |= HUPCL;
  tcsetattr(slave, TCSANOW, &before);
  ASSERT_TRUE(SetUpLine(std::string("serial:") + name));
  SetInt14Handler(LineHandler());
  FossilInit(0, c.rate);
  ASSERT_EQ(Fossil.FossilRegisters.ax & 0x80, 0x80);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_EQ(cfgetospeed(&modes), c.speed);
  EXPECT_EQ(cfgetispeed(&modes), c.speed);
  EXPECT_EQ(modes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(modes.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  EXPECT_NE(modes.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(modes.c_oflag & OPOST, 0u);
  EXPECT_EQ(modes.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_TRUE(Fossil.CarrierAtStart) << "no modem lines: carrier while open";

  // At the end the device gets its own modes back, but never HUPCL.
  RestoreLineModes();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(slave);
  close(master);
}
INSTANTIATE_TEST_SUITE_P(Lines, SerialRateTest, testing_support::ValuesOf(kRateCases),
                         testing_support::CaseName());

// With a driver FossilPort would become the port argument; without one it
// stays 0.
struct NoLineCase {
  const char* name;
  std::string (*value)();  // made when the case runs (a port free then)
  std::int16_t port;
};
const NoLineCase kNoLineCases[] = {
    {"unset, port 250", [] { return std::string(); }, 250},        // /dev/ttyS250
    {"unset, port argument 0", [] { return std::string(); }, -1},  // /dev/ttyS65535
    {"a serial path that does not exist", [] { return std::string("serial:/nonexistent/ttyX"); },
     3},
    {"a serial path that is no terminal", [] { return std::string("serial:/dev/null"); }, 3},
    {"tcp to an address nobody listens on",
     [] { return "tcp:127.0.0.1:" + std::to_string(FreePort()); }, 3},
    {"tcp to a name nobody listens on",
     [] { return "tcp:localhost:" + std::to_string(FreePort()); }, 3},
    {"listen on an address this machine does not have",
     [] { return std::string("listen:192.0.2.1:2323"); }, 3},
    {"none", [] { return std::string("none"); }, 3},
};
using NoLineTest = testing_support::CaseTest<LineTest, NoLineCase>;

TEST_P(NoLineTest, ALineThatCannotBeOpenedIsNoDriver) {
  const NoLineCase& c = TheCase();
  ASSERT_TRUE(SetUpLine(c.value()));
  SetInt14Handler(LineHandler());
  FossilInit(c.port, 38400);
  EXPECT_EQ(Fossil.FossilPort, 0);
  EXPECT_FALSE(Fossil.CarrierAtStart);
  EXPECT_EQ(FossilStatus(), 0);
  pc::PushKey(pc::CharKey('L'));
  EXPECT_EQ(Key(), 'L');
}
INSTANTIATE_TEST_SUITE_P(Lines, NoLineTest, testing_support::ValuesOf(kNoLineCases),
                         testing_support::CaseName());

TEST_F(LineTest, TcpReachesIpv6Loopback) {
  std::uint16_t port = 0;
  const int listener = LoopbackListener(AF_INET6, &port);
  if (listener < 0) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(SetUpLine("tcp:[::1]:" + std::to_string(port)));
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  ASSERT_EQ(Fossil.FossilRegisters.ax & 0x80, 0x80);
  const int caller = accept(listener, nullptr, nullptr);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(WriteAll(caller, "6"));
  EXPECT_EQ(Key(), '6');
  FossilSendChar('!');
  FossilDeinit();
  EXPECT_EQ(ReadBytes(caller, 1), "!");
  close(caller);
  close(listener);
}

TEST_F(LineTest, ListenTakesOneTelnetClientInCharacterMode) {
  const std::uint16_t port = FreePort();
  std::string greeting;
  std::string second_connect;
  std::string last;
  std::jthread client([&] {
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
      fd = ConnectLoopback(port);
      if (fd < 0) poll(nullptr, 0, 2);
    }
    if (fd < 0) return;
    greeting = ReadBytes(fd, 9);
    // A client's answers, a window size offered and sent, then two keys and Enter.
    WriteAll(fd, std::string("\xFF\xFD\x01\xFF\xFB\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18"
                             "\xFF\xF0",
                             18) +
                     "hi\r\n");
    const int again = ConnectLoopback(port);
    second_connect = again < 0 ? "refused" : "accepted";
    if (again >= 0) close(again);
    last = ReadBytes(fd, 5);
    close(fd);
  });
  ASSERT_TRUE(SetUpLine("listen:127.0.0.1:" + std::to_string(port)));
  SetInt14Handler(LineHandler());
  FossilInit(2, 38400);  // waits for the client
  EXPECT_EQ(Fossil.FossilPort, 2);
  EXPECT_TRUE(Fossil.CarrierAtStart);
  std::string keys;
  for (int i = 0; i < 3; ++i) keys.push_back(static_cast<char>(Key()));
  EXPECT_EQ(keys, "hi\r");
  FossilSendChar(0xFF);
  FossilDeinit();
  client.join();
  EXPECT_EQ(greeting, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03");
  EXPECT_EQ(second_connect, "refused") << "the listening socket is closed after the accept";
  EXPECT_EQ(last, "\xFF\xFE\x1F\xFF\xFF") << "the window size refused, once";
}

TEST_F(LineTest, ListenOnAPortInUseIsNoDriver) {
  std::uint16_t port = 0;
  const int taken = LoopbackListener(AF_INET, &port);
  ASSERT_GE(taken, 0);
  ASSERT_TRUE(SetUpLine("listen:127.0.0.1:" + std::to_string(port)));
  SetInt14Handler(LineHandler());
  FossilInit(2, 38400);
  EXPECT_EQ(Fossil.FossilPort, 0);
  EXPECT_FALSE(Fossil.CarrierAtStart);
  close(taken);
}

// Reset gives every setting of the driver and its whole session a fresh
// value, whatever the line went through: afterwards the driver equals a new
// one, its devices have left the wait loop, and what it opened itself is
// closed while what was handed over stays open.
class LineResetTest : public LineTest {
 protected:
  static void ExpectResetMakesItNew() {
    static const LineDriver fresh;
    EXPECT_FALSE(TheLineDriver() == fresh) << "the line left something to reset";
    TheLineDriver().Reset();
    EXPECT_TRUE(TheLineDriver() == fresh);
  }
};

TEST_F(LineResetTest, AfterASessionWithEverySetting) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  peers_.push_back(Peer{.fd = ends[0], .extra = {ends[1]}, .telnet = true});
  ASSERT_TRUE(SetUpLine("telnet-negotiate:" + std::to_string(ends[1])));
  ASSERT_TRUE(SetUpCallerCharset("utf-8"));
  ASSERT_TRUE(SetUpCallerKeys("terminal"));
  ASSERT_TRUE(SetUpIdleLimit("30"));
  const int devices = pc::DeviceCount();
  SetInt14Handler(LineHandler());
  FossilInit(0, 38400);
  ASSERT_TRUE(TheLineDriver().IsOpen());
  // A key, a request the door answers (DO TERMINAL-TYPE: WONT) and a UTF-8
  // character begun come in; a byte of the door's waits to go out.
  ASSERT_TRUE(WriteAll(ends[0], "k\xFF\xFD\x18\xC3"));
  for (int round = 0; round < 100 && TheLineDriver().ReceiveBuffered() == 0; ++round) {
    pollfd p{ends[1], POLLIN, 0};
    poll(&p, 1, 10);
    pc::ServiceDevices();
  }
  ASSERT_EQ(TheLineDriver().ReceiveBuffered(), 1u);
  FossilSendChar('x');
  ExpectResetMakesItNew();
  EXPECT_EQ(pc::DeviceCount(), devices) << "the line's two devices left the wait loop";
  EXPECT_GE(fcntl(ends[1], F_GETFD), 0) << "a descriptor handed over stays open";
}

TEST_F(LineResetTest, AfterAFailedOpening) {
  ASSERT_TRUE(SetUpLine("serial:/nonexistent/ttyX"));
  SetInt14Handler(LineHandler());
  FossilInit(3, 38400);
  EXPECT_EQ(TheLineDriver().OpenError(), ENOENT);
  ExpectResetMakesItNew();
  EXPECT_EQ(TheLineDriver().OpenError(), 0);
}

// A serial device the door opened: its rate set, the hold chosen from it,
// and the device closed again by the reset.
TEST_F(LineResetTest, AfterASerialLineItOpened) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  peers_.push_back(Peer{.fd = master});
  ASSERT_TRUE(SetUpLine(std::string("serial:") + name));
  SetInt14Handler(LineHandler());
  FossilInit(0, 9600);
  ASSERT_TRUE(TheLineDriver().IsOpen());
  close(slave);
  pollfd before{master, POLLIN, 0};
  ASSERT_EQ(poll(&before, 1, 0), 0) << "the door holds the device open";
  ExpectResetMakesItNew();
  pollfd after{master, POLLIN, 0};
  EXPECT_EQ(poll(&after, 1, kPeerTimeoutMs), 1);
  EXPECT_NE(after.revents & POLLHUP, 0) << "the device the door opened is closed";
}

}  // namespace
}  // namespace dorvane
