// The door's own line on a socket pair, on the virtual clock: the fixture of
// the tests that drive the real FOSSIL driver through the door's calls, on
// the ground of every door test (until StartLine, the fake line answers). The
// door's end is named as a DORVANE_LINE descriptor; the caller's end,
// without blocking, is what the test reads and writes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "dorvane/door.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "pc/clock.h"
#include "support/door_fixture.h"
#include "support/poll_devices.h"

namespace testing_support {

class SocketPairLineTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller_ = ends[0];
    door_ = ends[1];
    fcntl(caller_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    DoorFixture::TearDown();
    if (caller_ >= 0) close(caller_);
    close(door_);
  }

  // DORVANE_LINE as the form given ("fd:", "telnet-negotiate:", ...) on the
  // door's end; the caller's settings may follow before StartLine.
  void SetUpLineOn(const std::string& form) {
    ASSERT_TRUE(dorvane::SetUpLine(form + std::to_string(door_)));
  }
  // The driver installed and opened as the door's start-up does it.
  void StartLine() {
    dorvane::SetInt14Handler(dorvane::LineHandler());
    dorvane::FossilInit(0, 38400);
  }
  void Open(const std::string& form) {
    SetUpLineOn(form);
    StartLine();
  }

  // Everything the door has sent that the caller has not read yet.
  std::string Sent() {
    pc::ServiceDevices();
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(caller_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  // One write of the caller's, which the driver then reads.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    PollDevicesNow();
  }
  void TypeAt(pc::Ms at, std::string bytes) {
    clock.At(at, [this, bytes] { Type(bytes); });
  }

  int caller_ = -1;
  int door_ = -1;
};

}  // namespace testing_support
