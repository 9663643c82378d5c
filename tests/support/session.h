// Test harness for the door's screens: golden byte streams built from named
// operations, a fixture for drawing single screens, and whole door sessions
// run in-process on the virtual clock with a fake caller's line, checking at
// every key the door waits for that the caller's screen is the sysop's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/farewell.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/menu.h"
#include "dorvane/screens/texts.h"
#include "dorvane/screens/top_callers.h"
#include "dorvane/term/fossil.h"
#include "dorvane/term/output.h"
#include "pc/ansi_console.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"
#include "pc/program.h"
#include "pc/text_screen.h"
#include "support/caller_terminal.h"
#include "support/cp437_string.h"
#include "support/door_fixture.h"
#include "support/expected_texts.h"
#include "support/fake_line.h"

namespace testing_support {

// Pieces of the byte stream a screen sends, named after what they do and
// encoded here on their own, never by the door's code.
namespace golden {

// ESC [ 0 or 5 (blink for a background above 7) ; 2 or 1 (bold for a
// foreground above 7) ; 30 + colour ; 40 + colour m, the colours modulo 8
// and in ANSI's order, where red and blue trade places with the PC's.
inline std::string Color(int foreground, int background) {
  static constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return "\x1b[" + std::string(background > 7 ? "5;" : "0;") + (foreground > 7 ? "1;" : "2;") +
         std::to_string(30 + kAnsiOrder[foreground % 8]) + ";" +
         std::to_string(40 + kAnsiOrder[background % 8]) + "m";
}
// ESC [ row ; column H.
inline std::string Goto(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
inline const std::string kClrEol = "\x1b[K";
inline std::string ClearedRows(int first, int last) {
  std::string bytes;
  for (int row = first; row <= last; ++row) bytes += Goto(1, row) + kClrEol;
  return bytes;
}
inline std::string Times(std::string_view piece, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += piece;
  return bytes;
}
inline std::string Number(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace golden

// The home screen's bytes, which every list ends with.
namespace home {

using namespace pc::literals;
using namespace golden;

// The texts of the home screen as the caller must receive them, written out
// here on their own (those of a language in support/expected_texts.h), and
// the bytes of its three drawing operations, in the language of the run.
inline const std::string kBanner = Cp437String("   Zeq-Dorvane V1.3ß - coded by Tomble/Zeq"_cp437);
inline const std::string kCredits =
    "coded by : Tomble/Zeq * Fido: 2:2480/77.13 * Internet:tomble@zeq.example";
inline const std::string kGreetings = "Greetinx to: Vosk/Zeq, Tavri, Bren, Ulrik, Jorin K.";
inline const std::string kLower = Cp437String("▄"_cp437);
inline const std::string kUpper = Cp437String("▀"_cp437);
inline const std::string kBlock = Cp437String("█"_cp437);

inline std::string TitleBarBytes() {
  return Color(11, 1) + Goto(1, 1) + kBanner + std::string(37, ' ') + Color(8, 0) + kLower +
         Goto(1, 2) + " " + Times(kUpper, 79);
}

inline std::string MainFrameBytes() {
  std::string bytes = Color(8, 0) + ClearedRows(1, 23) + TitleBarBytes();
  for (int row : {7, 9, 11, 13}) bytes += Goto(26, row) + Times(kUpper, 29);
  for (int row : {6, 8, 10, 12}) bytes += Goto(54, row) + kLower;
  for (int row : {18, 19, 20})
    bytes += Goto(1, row) + Color(15, 1) + std::string(79, ' ') + Color(8, 0) + kBlock;
  bytes += Goto(80, 18) + kLower;
  bytes += Goto(1, 21) + " " + Times(kUpper, 79);
  bytes += Color(15, 1) + Goto(5, 18) + ExpectedTexts().help;
  bytes += Color(11, 1) + Goto(1, 19) + kCredits;
  bytes += Goto(13, 20) + kGreetings;
  return bytes;
}

inline std::string MenuBytes(int highlighted) {
  std::string bytes = Color(14, 0);
  for (int k = 1; k <= 4; ++k)
    bytes +=
        Goto(25, 4 + 2 * k) + Color(15, k == highlighted ? 4 : 6) + ExpectedTexts().entries[k - 1];
  return bytes;
}

}  // namespace home

// For tests of single screens.
using ScreenTest = DoorFixture;

// How a door session ended.
struct SessionEnd {
  enum class How { kReturned, kProgramEnd, kStalled } how = How::kReturned;
  int code = 0;
};

// A whole run of DoorMain. Keys come from the caller (line.Type) or, with
// line.carrier false, from the local keyboard (pc::PushKey). When the caller
// has typed everything, the next key read drops the carrier, so the door ends
// as on a hang-up; with local keys the virtual clock stalls instead.
class SessionTest : public ScreenTest {
 protected:
  // A key read of the door, with the sysop's screen of that moment.
  struct KeyWait {
    std::vector<std::string> rows;            // local rows 1..25, character bytes
    std::vector<std::u32string> caller_rows;  // the caller's rows 1..25, glyphs
    std::string mismatch;                     // empty when the caller's screen agreed
    int highlighted = 0;  // the menu entry in white on red on the local screen, 0 for none
  };

  void SetUp() override {
    ScreenTest::SetUp();
    waits.clear();
    caller.Reset();
    fed_ = 0;
    dorvane::SetInt14Handler(&watch_);
    line.on_empty = [this] { line.carrier = false; };
  }
  void TearDown() override {
    unsetenv("RA");
    ScreenTest::TearDown();
  }

  SessionEnd Run(const char* tail = "1 38400") {
    try {
      return SessionEnd{SessionEnd::How::kReturned, dorvane::DoorMain(tail)};
    } catch (const pc::ProgramEnd& end) {
      return SessionEnd{SessionEnd::How::kProgramEnd, end.code};
    } catch (const pc::VirtualClock::Stalled&) {
      return SessionEnd{SessionEnd::How::kStalled, 0};
    }
  }

  // Feeds what the door has sent since the last look to the caller's terminal.
  void CatchUpCaller() {
    caller.Feed(std::string_view(line.sent).substr(fed_));
    fed_ = line.sent.size();
  }
  // Asserts that the caller's rows 1..23 show what the local screen shows.
  void ExpectCallerSeesLocal() {
    CatchUpCaller();
    EXPECT_EQ(CompareWithLocal(caller, 1, 23), "");
  }

  // Each key read of the session from the caller, in order.
  std::vector<KeyWait> waits;
  CallerTerminal caller;

 private:
  // Takes a look at both screens whenever the door asks the caller for a key.
  class Watch final : public dorvane::Int14Handler {
   public:
    explicit Watch(SessionTest& test) : test_(test) {}
    void Int14(dorvane::Registers& regs) override {
      if (regs.ah() == dorvane::kFossilReceiveWait) test_.OnKeyWait();
      test_.line.Int14(regs);
    }

   private:
    SessionTest& test_;
  };

  void OnKeyWait() {
    KeyWait wait;
    for (int row = 1; row <= pc::kRows; ++row) wait.rows.push_back(pc::RowText(row));
    CatchUpCaller();
    for (int row = 1; row <= pc::kRows; ++row) {
      std::u32string glyphs;
      for (int column = 1; column <= pc::kColumns; ++column)
        glyphs += caller.Cell(column, row).glyph;
      wait.caller_rows.push_back(std::move(glyphs));
    }
    wait.mismatch = CompareWithLocal(caller, 1, 23);
    for (int entry = 1; entry <= 4; ++entry)
      if (pc::AttrAt(25, 4 + 2 * entry) == 0x4F) wait.highlighted = entry;
    waits.push_back(std::move(wait));
  }

  Watch watch_{*this};
  std::size_t fed_ = 0;
};

}  // namespace testing_support
