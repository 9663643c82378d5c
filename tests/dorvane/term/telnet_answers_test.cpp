// Telnet through the real driver on a socket pair, on the virtual clock:
// where the door negotiates (telnet-negotiate:), a client's option requests
// are answered on the wire; where the board negotiated (telnet:), nothing
// is; and the answers wait apart from the screen, never taking its room and
// never cutting one of its sequences or a doubled 0xFF in two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/line_driver.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/case_table.h"
#include "support/poll_devices.h"
#include "support/socket_pair_line.h"

namespace dorvane {
namespace {

using testing_support::PollDevicesNow;

#define IAC "\xFF"
#define WILL "\xFB"
#define WONT "\xFC"
#define DO "\xFD"
#define DONT "\xFE"

using TelnetAnswersTest = testing_support::SocketPairLineTest;

using namespace std::string_literals;

struct AnswersCase {
  const char* name;
  const char* form;
  std::string wire;  // before the door's 'x'
};
const AnswersCase kAnswersCases[] = {
    {"where the door negotiates", "telnet-negotiate:",
     IAC WILL "\x01" IAC WILL "\x03" IAC DO "\x03" IAC DONT "\x1F" IAC WILL "\x00" IAC DO
              "\x00" IAC DONT "\x18" IAC DONT "\x20" IAC DONT "\x27"s},
    {"where the board negotiated", "telnet:", ""},
};

using AnswersTest = testing_support::CaseTest<TelnetAnswersTest, AnswersCase>;

TEST_P(AnswersTest, RequestsAreAnsweredOnlyWhereTheDoorNegotiates) {
  const AnswersCase& c = TheCase();
  // A window size, binary both ways, terminal type, speed and environment.
  const std::string requests =
      IAC WILL "\x1F" IAC DO "\x00" IAC WILL "\x00" IAC WILL "\x18" IAC WILL "\x20" IAC WILL
               "\x27"
               "k"s;
  Open(c.form);
  Type(requests);
  EXPECT_EQ(GetKey(), 'k');
  FossilSendChar('x');
  EXPECT_EQ(Sent(), c.wire + "x");
  Type(IAC WILL
       "\x1F"
       "j");  // asked again, once its answer went
  EXPECT_EQ(GetKey(), 'j');
  EXPECT_EQ(Sent(), c.wire.empty() ? "" : IAC DONT "\x1F");
}
INSTANTIATE_TEST_SUITE_P(Cases, AnswersTest, testing_support::ValuesOf(kAnswersCases),
                         testing_support::CaseName());

// The caller stops reading while a screen goes out, until the driver's
// buffer is full; then it offers a hundred options. The refusals wait apart:
// the screen keeps its whole buffer, and once the caller reads again every
// byte of the screen arrives, with each refusal where a command may go.
TEST_F(TelnetAnswersTest, AnswersNeverTakeTheScreensRoomNorCutASequence) {
  Open("telnet-negotiate:");
  // The screen: a unit of sequences, text and a 0xFF, over and over; the
  // places within a unit where a command may go follow from its pieces.
  const std::string pieces[] = {"\x1b[0;1;30;40m", "a", "b", "\xFF", "\x1b[12;34H", "t", "e"};
  static_assert(12 + 1 + 1 + 1 + 8 + 1 + 1 == 25);
  std::string unit;
  std::set<std::size_t> cuts = {0};
  for (const std::string& piece : pieces) cuts.insert((unit += piece).size() % 25);
  std::string stream;
  while (stream.size() < (1 << 21)) stream += unit;

  std::size_t taken = 0;
  int refused = 0;
  for (int i = 0; i < 100000 && refused < 2; ++i) {
    const auto n = FossilSendBlock(
        reinterpret_cast<const std::uint8_t*>(stream.data()) + taken,
        static_cast<std::uint16_t>(std::min<std::size_t>(1000, stream.size() - taken)));
    taken += n;
    refused = n == 0 ? refused + 1 : 0;
    pc::ServiceDevices();
  }
  ASSERT_EQ(refused, 2) << "the caller's side is full";
  auto* driver = dynamic_cast<LineDriver*>(LineHandler());
  ASSERT_EQ(driver->TransmitBuffered(), LineDriver::kBufferBytes);

  std::string requests;
  for (int option = 40; option < 140; ++option) requests += std::string(IAC WILL) + char(option);
  Type(requests);
  pc::ServiceDevices();
  EXPECT_EQ(driver->TransmitBuffered(), LineDriver::kBufferBytes) << "the screen's room is kept";
  const std::uint8_t more = 'z';
  EXPECT_EQ(FossilSendBlock(&more, 1), 0) << "and no more of it is taken";

  std::string wire;
  for (int round = 0; round < 100000; ++round) {
    const std::string got = Sent();
    if (got.empty() && driver->TransmitBuffered() == 0) break;
    wire += got;
  }
  // Then the screen stops inside a colour sequence, a block taken short, as
  // the caller offers more: the answers wait for the sequence's end.
  const std::size_t inside = taken + (25 - taken % 25) + 5;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  ASSERT_EQ(FossilSendBlock(bytes + taken, static_cast<std::uint16_t>(inside - taken)),
            inside - taken);
  wire += Sent();
  Type(IAC WILL "\x1F" IAC DO "\x18");
  EXPECT_EQ(Sent(), "") << "no answer inside the sequence";
  ASSERT_EQ(FossilSendBlock(bytes + inside, 20), 20);
  taken = inside + 20;
  wire += Sent();

  // The wire read as a telnet client reads it: data, and commands between.
  std::string data;
  std::vector<std::size_t> command_at;
  std::string commands;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != '\xFF') {
      data.push_back(wire[i]);
    } else if (wire[i + 1] == '\xFF') {
      data.push_back(wire[++i]);
    } else {
      command_at.push_back(data.size());
      commands += wire.substr(i, 3);
      i += 2;
    }
  }
  EXPECT_TRUE(data == stream.substr(0, taken)) << "every byte of the screen, in order";
  std::string expected = IAC WILL "\x01" IAC WILL "\x03" IAC DO "\x03";
  for (int option = 40; option < 140; ++option) expected += std::string(IAC DONT) + char(option);
  expected += IAC DONT "\x1F" IAC WONT "\x18";
  EXPECT_EQ(commands, expected);
  ASSERT_EQ(unit.size(), 25u);
  for (std::size_t at : command_at) EXPECT_TRUE(cuts.contains(at % 25)) << at;
  EXPECT_EQ(command_at.back(), inside + 7) << "right after the sequence";
}

}  // namespace
}  // namespace dorvane
