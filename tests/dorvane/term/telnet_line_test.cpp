// Telnet's escaping through the real driver on a socket pair, on the virtual
// clock: a 0xFF the door sends goes out doubled on a telnet line (as a byte,
// in a block, in a board's text; after the negotiation of telnet-negotiate)
// and as it is on a plain one, and a doubled 0xFF from the caller, even split
// over two reads, is the one key 0xFF at the moment its second half arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/case_table.h"
#include "support/poll_devices.h"

namespace dorvane {
namespace {

using testing_support::PollDevicesNow;

class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    ResetDoor();
    clock.Reset();
    pc::UseClock(&clock);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller_ = ends[0];
    door_ = ends[1];
    fcntl(caller_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
    close(caller_);
    close(door_);
  }

  // Opens the line on the door's end of the pair as the door does.
  void Open(const std::string& form) {
    ASSERT_TRUE(SetUpLine(form + std::to_string(door_)));
    SetInt14Handler(LineHandler());
    FossilInit(0, 38400);
  }
  // What the caller has received so far.
  std::string Received() {
    pc::ServiceDevices();
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(caller_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  void TypeAt(pc::Ms at, std::string bytes) {
    clock.At(at, [this, bytes] {
      ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      PollDevicesNow();
    });
  }

  pc::VirtualClock clock;
  int caller_ = -1;
  int door_ = -1;
};

// What the door sends a 0xFF with, and what the caller must receive.
struct SendCase {
  const char* name;
  const char* form;
  enum class Call { kChar, kBlock, kBoardText } call;
  std::string bytes;  // what the door sends
  std::string wire;   // what the caller receives
};

using TelnetSendTest = testing_support::CaseTest<TelnetLineTest, SendCase>;

TEST_P(TelnetSendTest, A0xFFGoesOutDoubledOnTelnetOnly) {
  const SendCase& c = TheCase();
  Open(c.form);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
  switch (c.call) {
    case SendCase::Call::kChar:
      for (std::uint8_t byte : c.bytes) FossilSendChar(byte);
      break;
    case SendCase::Call::kBlock:
      EXPECT_EQ(FossilSendBlock(bytes, static_cast<std::uint16_t>(c.bytes.size())), c.bytes.size())
          << "the count is of the door's bytes";
      break;
    case SendCase::Call::kBoardText:
      for (std::uint8_t byte : c.bytes) FossilSendGlyph(byte);
      break;
  }
  EXPECT_EQ(Received(), c.wire);
  EXPECT_EQ(clock.Now(), 0u) << "nothing waited";
}

// IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO SUPPRESS-GO-AHEAD.
const std::string kCharacterMode = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";

const SendCase kSendCases[] = {
    {"TelnetByte", "telnet:", SendCase::Call::kChar, "\xFF", "\xFF\xFF"},
    {"TelnetBytes", "telnet:", SendCase::Call::kChar,
     "a\xFF\xFF"
     "b",
     "a\xFF\xFF\xFF\xFF"
     "b"},
    {"TelnetBlock", "telnet:", SendCase::Call::kBlock,
     "a\xFF\xFF"
     "b",
     "a\xFF\xFF\xFF\xFF"
     "b"},
    {"TelnetBoardText", "telnet:", SendCase::Call::kBoardText,
     "\xFF"
     "x",
     "\xFF\xFF"
     "x"},
    {"TelnetNegotiateAfterItsQuestions", "telnet-negotiate:", SendCase::Call::kBlock, "\xFF",
     kCharacterMode + "\xFF\xFF"},
    {"FdByte", "fd:", SendCase::Call::kChar, "\xFF", "\xFF"},
    {"FdBlock", "fd:", SendCase::Call::kBlock,
     "a\xFF\xFF"
     "b",
     "a\xFF\xFF"
     "b"},
};
INSTANTIATE_TEST_SUITE_P(Forms, TelnetSendTest, testing_support::ValuesOf(kSendCases),
                         testing_support::CaseName());

TEST_F(TelnetLineTest, ADoubled0xFFFromTheCallerIsOneKeyWhenItsSecondHalfArrives) {
  Open("telnet:");
  TypeAt(100, "\xFF");
  TypeAt(250,
         "\xFF"
         "x");
  EXPECT_EQ(GetKey(), 0xFF);
  EXPECT_EQ(clock.Now(), 250u);
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(clock.Now(), 250u);
}

TEST_F(TelnetLineTest, OnAPlainLineA0xFFIsAKeyAtOnce) {
  Open("fd:");
  TypeAt(100, "\xFF");
  TypeAt(250, "\xFF");
  EXPECT_EQ(GetKey(), 0xFF);
  EXPECT_EQ(clock.Now(), 100u);
  EXPECT_EQ(GetKey(), 0xFF);
  EXPECT_EQ(clock.Now(), 250u);
}

}  // namespace
}  // namespace dorvane
