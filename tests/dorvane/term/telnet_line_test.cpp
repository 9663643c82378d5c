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
#include "support/socket_pair_line.h"

namespace dorvane {
namespace {

using testing_support::PollDevicesNow;

using TelnetLineTest = testing_support::SocketPairLineTest;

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
  EXPECT_EQ(Sent(), c.wire);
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
