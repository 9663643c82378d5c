// The caller's keys with DORVANE_CALLER_KEYS: each key sequence of the
// terminals of today one key when read as a terminal's (Up 8, Down 2, any
// other 0), every byte a key when not; what is typed outside a sequence as
// it is; the terminal's reports dropped either way. Then on the line, on the
// virtual clock: on a socket a key, and a lone ESC, at once in every charset;
// on a serial line (a pseudo-terminal) a key sent a byte at a time still one
// key, and a lone ESC a key after a few characters' time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/term/charset.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/line.h"
#include "dorvane/term/line_driver.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/case_table.h"
#include "support/poll_devices.h"
#include "support/terminal_keys.h"

namespace dorvane {
namespace {

using testing_support::PollDevicesNow;
using testing_support::TerminalKey;
using testing_support::TerminalKeys;

// The keys a read of these bytes gives, held ones included.
std::string KeysOf(std::string_view typed, CallerKeys mode, bool utf8 = false) {
  CallerInput input;
  input.Configure(utf8, mode);
  std::string keys;
  CallerInput::Keys step;
  for (char ch : typed) {
    step.count = 0;
    const std::size_t held = input.Held();
    input.Take(static_cast<std::uint8_t>(ch), step);
    EXPECT_LE(step.count, held + 1) << "more keys than held and taken";
    keys.append(reinterpret_cast<const char*>(step.bytes.data()), step.count);
  }
  step.count = 0;
  input.Release(step);
  keys.append(reinterpret_cast<const char*>(step.bytes.data()), step.count);
  EXPECT_EQ(input.Held(), 0u);
  return keys;
}

std::string Key(std::uint8_t key) {
  return std::string(1, static_cast<char>(key));
}

std::string Describe(const TerminalKey& key) {
  return std::string(key.terminal) + " " + key.key;
}

TEST(CallerKeys, EveryKeyOfEveryTerminalIsOneKeyOrItsBytes) {
  for (const TerminalKey& key : TerminalKeys()) {
    SCOPED_TRACE(Describe(key));
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(utf8 ? "UTF-8" : "CP437");
      EXPECT_EQ(KeysOf(key.bytes, CallerKeys::kTerminal, utf8), Key(key.door_key));
      EXPECT_EQ(KeysOf(key.bytes, CallerKeys::kBytes, utf8), key.bytes)
          << "unset, every byte is a key as it came";
    }
  }
}

TEST(CallerKeys, WhatIsTypedOutsideASequenceStaysAsItIs) {
  struct Case {
    const char* name;
    bool utf8;
    std::string typed;
    std::string keys;
  };
  const Case cases[] = {
      {"letters, digits and Enter", false, "a8 2\r", "a8 2\r"},
      {"ESC alone", false, "\x1b", "\x1b"},
      {"ESC twice", false, "\x1b\x1b", "\x1b\x1b"},
      {"Alt and a letter", false, "\x1bx", "\x1bx"},
      {"Alt and Enter", false, "\x1b\r", "\x1b\r"},
      {"DEL and BS", false, "\x7f\x08", "\x7f\x08"},
      {"keys among letters", false, "a\x1b[Bb\x1bOPc", "a2b" + Key(0) + "c"},
      {"two keys back to back", false, "\x1b[A\x1b[A", "88"},
      {"ESC, then Alt+Down", false, "\x1b\x1b\x1b[B", "\x1b" + Key(0)},
      {"an umlaut and Up", true, "\xC3\xA4\x1b[A",
       "\x84"
       "8"},
      {"a cut character before Down", true, "\xC3\x1b[B",
       "\xC3"
       "2"},
      // What is left when a read ends inside a key: one key all the same,
      // never its letters one by one.
      {"ESC [ at the end of a read (Alt+[)", false, "\x1b[", Key(0)},
      {"ESC O at the end of a read (Alt+O)", false, "\x1bO", Key(0)},
      {"a key torn off by a control", false, "\x1b[1\r", Key(0) + "\r"},
      {"a key torn off by ESC", false, "\x1b[1\x1b[A", Key(0) + "8"},
      {"a key of many parameters", false, "\x1b[" + std::string(200, '1') + ";5A", Key(0)},
      // The terminal's own answers are no keys here either.
      {"a cursor report between keys", false, "\x1b[A\x1b[5;10R\x1b[B", "82"},
      {"device attributes and a colour", true, "\x1b[?64;1c\x1b]11;rgb:0/0/0\x07x", "x"},
      {"a status", false, "\x1b[0nx", "x"},
      {"ESC typed just before a report", false, "\x1b\x1b[3;4R", "\x1b"},
      // A string is no key sequence: cut off, its bytes are keys, as unset.
      {"a string broken off", false, "\x1b]0;t\x1bq", "\x1b]0;t\x1bq"},
      {"Alt+P at the end of a read", false, "\x1bP", "\x1bP"},
      // xterm's Shift+F3 is a cursor report to the letter: dropped as one.
      {"xterm Shift+F3", false, "\x1b[1;2R", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeysOf(c.typed, CallerKeys::kTerminal, c.utf8), c.keys);
  }
}

// The caller on one end of a line, the driver on the other, the door's key
// reads on the virtual clock.
class CallerKeysLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    ResetDoor();
    clock.Reset();
    pc::UseClock(&clock);
  }
  void TearDown() override {
    ResetDoor();
    pc::ResetPc();
    for (int fd : fds_) close(fd);
    fds_.clear();
    caller_ = serial_ = -1;
  }

  // A socket pair, the door's end named as fd:N.
  void OpenSocket(const char* charset, const char* keys) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller_ = ends[0];
    fds_ = {ends[0], ends[1]};
    Open("fd:" + std::to_string(ends[1]), charset, keys);
  }
  // A pseudo-terminal as the serial device, both ends raw.
  void OpenSerial(const char* keys) {
    int master = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &serial_, name, nullptr, nullptr), 0);
    termios modes{};
    tcgetattr(master, &modes);
    cfmakeraw(&modes);
    tcsetattr(master, TCSANOW, &modes);
    caller_ = master;
    fds_ = {master, serial_};
    Open(std::string("serial:") + name, "cp437", keys);
  }
  void Open(const std::string& line, const char* charset, const char* keys) {
    ASSERT_TRUE(SetUpLine(line));
    ASSERT_TRUE(SetUpCallerCharset(charset));
    ASSERT_TRUE(SetUpCallerKeys(keys));
    SetInt14Handler(LineHandler());
    FossilInit(0, 38400);
    ASSERT_TRUE(TheLineDriver().IsOpen());
  }

  // One write of the caller's, which the driver then reads.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // A pseudo-terminal hands the bytes on a moment after the write: the
    // driver looks once they are there.
    for (int spin = 0; serial_ >= 0 && spin < 1000000; ++spin) {
      int queued = 0;
      if (ioctl(serial_, FIONREAD, &queued) == 0 && queued >= static_cast<int>(bytes.size())) break;
      sched_yield();
    }
    PollDevicesNow();
  }
  void TypeAt(pc::Ms at, std::string bytes) {
    clock.At(at, [this, bytes] { Type(bytes); });
  }
  std::size_t Buffered() const { return TheLineDriver().ReceiveBuffered(); }

  pc::VirtualClock clock;
  int caller_ = -1;
  int serial_ = -1;  // the device's end, kept open to see what is queued on it

 private:
  std::vector<int> fds_;
};

TEST_F(CallerKeysLineTest, OnASocketEachKeyIsOneKeyAtOnce) {
  OpenSocket("cp437", "terminal");
  pc::Ms at = 100;
  for (const TerminalKey& key : TerminalKeys()) {
    SCOPED_TRACE(Describe(key));
    TypeAt(at, key.bytes);
    EXPECT_EQ(GetKey(), key.door_key);
    EXPECT_EQ(clock.Now(), at) << "no wait";
    EXPECT_EQ(Buffered(), 0u) << "one key, nothing after it";
    at += 100;
  }
}

TEST_F(CallerKeysLineTest, UnsetEveryByteOfAKeyIsAKey) {
  OpenSocket("cp437", "");
  TypeAt(100, "\x1b[A\x1bOP");
  for (char byte : std::string("\x1b[A\x1bOP"))
    EXPECT_EQ(GetKey(), static_cast<std::uint8_t>(byte));
  EXPECT_EQ(clock.Now(), 100u);
}

// A charset and a setting of DORVANE_CALLER_KEYS ("": unset).
struct ModeCase {
  const char* name;
  const char* charset;
  const char* keys;
};
const ModeCase kEveryModeCases[] = {
    {"cp437, keys unset", "cp437", ""}, {"cp437, keys terminal", "cp437", "terminal"},
    {"utf-8, keys unset", "utf-8", ""}, {"utf-8, keys terminal", "utf-8", "terminal"},
    {"auto, keys unset", "auto", ""},   {"auto, keys terminal", "auto", "terminal"},
};

using EveryModeTest = testing_support::CaseTest<CallerKeysLineTest, ModeCase>;

TEST_P(EveryModeTest, ALoneEscIsAKeyAtOnceInEveryMode) {
  const ModeCase& c = TheCase();
  OpenSocket(c.charset, c.keys);  // auto: nothing answers, CP437 after its wait
  const pc::Ms at = clock.Now() + 10;
  TypeAt(at, "\x1b");
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(clock.Now(), at);
}
INSTANTIATE_TEST_SUITE_P(Cases, EveryModeTest, testing_support::ValuesOf(kEveryModeCases),
                         testing_support::CaseName());

// On a serial line the door's hold at 38400 bps: four characters' time,
// less than its floor.
constexpr pc::Ms kHold = LineDriver::kSerialHoldFloorMs;

TEST_F(CallerKeysLineTest, OnASerialLineAKeySentByteByByteIsOneKey) {
  OpenSerial("terminal");
  pc::Ms at = 100;
  for (const TerminalKey& key : TerminalKeys()) {
    SCOPED_TRACE(Describe(key));
    for (std::size_t i = 0; i < key.bytes.size(); ++i)
      TypeAt(at + 2 * static_cast<pc::Ms>(i), key.bytes.substr(i, 1));
    const pc::Ms last = at + 2 * static_cast<pc::Ms>(key.bytes.size() - 1);
    EXPECT_EQ(GetKey(), key.door_key);
    EXPECT_GE(clock.Now(), last);
    EXPECT_LE(clock.Now(), last + kHold);
    EXPECT_EQ(Buffered(), 0u) << "one key, nothing after it";
    at = clock.Now() + 100;
  }
}

const ModeCase kSerialModeCases[] = {
    {"keys unset", "cp437", ""},
    {"keys terminal", "cp437", "terminal"},
};

using SerialModeTest = testing_support::CaseTest<CallerKeysLineTest, ModeCase>;

TEST_P(SerialModeTest, OnASerialLineALoneEscWaitsAFewCharactersTime) {
  OpenSerial(TheCase().keys);
  TypeAt(100, "\x1b");
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(clock.Now(), 100 + kHold);
  // A key after the hold is a key of its own.
  TypeAt(200, "\x1b");
  TypeAt(200 + kHold + 5, "x");
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(GetKey(), 'x');
}
INSTANTIATE_TEST_SUITE_P(Cases, SerialModeTest, testing_support::ValuesOf(kSerialModeCases),
                         testing_support::CaseName());

TEST_F(CallerKeysLineTest, OnASerialLineAReportSplitAcrossReadsIsDropped) {
  OpenSerial("");
  TypeAt(100, "\x1b[12;");
  TypeAt(103, "34R");
  TypeAt(150, "k");
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(Buffered(), 0u);
}

}  // namespace
}  // namespace dorvane
