// Whole door sessions in-process: a board directory, a caller on the fake
// line (or the sysop at the local keyboard), scripted keys, and at every key
// the door waits for, the caller's screen compared with the sysop's.
#include "support/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/cp437_string.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;
using namespace testing_support::golden;
using testing_support::BoardFixture;
using testing_support::CallFields;
using testing_support::SessionEnd;
using testing_support::SessionTest;
using testing_support::UserFields;

class DoorSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    pc::SetCursorShape(0x0607);
    board.WriteConfig(board.path());
    std::vector<CallFields> calls;
    for (int n = 1; n <= 17; ++n) {
      CallFields call;
      call.line = static_cast<std::uint8_t>(1 + n % 2);
      call.handle = "Anrufer " + std::to_string(n);
      call.location = "Stadt " + std::to_string(n);
      call.baud = n % 3 == 0 ? 0 : 38400;  // every third call is left out
      call.calls = 10 * n;
      call.log_on = "1" + std::to_string(n % 10) + ":00";
      call.log_off = "1" + std::to_string(n % 10) + ":45";
      calls.push_back(call);
    }
    board.WriteLastCalls(calls);
    WriteUsers(31);
    setenv("RA", board.path().c_str(), 1);
  }
  void WriteUsers(int count) {
    std::vector<UserFields> users;
    for (int n = 1; n <= count; ++n) {
      UserFields user;
      user.handle = "User " + std::to_string(n);
      user.name = "Real " + std::to_string(n);
      user.location = "Ort " + std::to_string(n);
      user.calls = (n * 37) % 101;
      user.downloads = n;
      users.push_back(user);
    }
    board.WriteUsers(users);
  }
  // Every key wait so far showed the caller what the sysop saw.
  void ExpectScreensAgreedAtEveryKey() {
    for (std::size_t i = 0; i < waits.size(); ++i)
      EXPECT_EQ(waits[i].mismatch, "") << "at key wait " << i + 1;
  }
  // Which screen a key wait showed, by its row 3 (the list header) or the menu.
  static std::string ScreenName(const KeyWait& wait) {
    const std::string& header = wait.rows[2];
    if (header.find("LogOn") != std::string::npos) return "last callers";
    if (header.find("DwnLo") != std::string::npos) return "caller list";
    if (header.find("Nr") != std::string::npos) return "top callers";
    if (wait.rows[5].find("-=> 15 letzten Caller") != std::string::npos) return "home";
    return "?";
  }
  std::vector<std::string> ScreenNames() const {
    std::vector<std::string> names;
    for (const KeyWait& wait : waits) names.push_back(ScreenName(wait));
    return names;
  }
  static int Count(const std::string& bytes, std::string_view piece) {
    int n = 0;
    for (std::size_t at = bytes.find(piece); at != std::string::npos;
         at = bytes.find(piece, at + 1))
      ++n;
    return n;
  }
  // The exit sequence as the caller receives it: white on black over rows 1
  // to 23, then the sweep over the farewell text on row 12 from column 16,
  // then light grey as the last sequence of the run.
  static std::string FarewellBytes() {
    const std::string farewell = Cp437String("     Zeq-Dorvane V1.3ß by Tomble/Zeq         "_cp437);
    struct Sub {
      int offset, colour;
    };
    const Sub subs[] = {{-2, 8}, {-1, 8}, {0, 7}, {1, 15}, {2, 7}, {3, 8}, {4, 8}, {-2, 0}};
    std::string sweep;
    for (int i = 3; i <= 40; ++i)
      for (const Sub& s : subs)
        sweep += Color(s.colour, 0) + Goto(15 + i + s.offset, 12) + farewell[i + s.offset - 1];
    return Color(15, 0) + ClearedRows(1, 23) + sweep + Color(7, 0);
  }
  static int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++n;
    return n;
  }
  BoardFixture board;
};

TEST_F(DoorSessionTest, AllThreeListsAndTheQuitEntry) {
  line.Type(
      "\r"
      "k");  // last callers, any key back
  line.Type(
      "2\r"
      "k");  // top callers
  line.Type(
      "2\r"
      "abc");        // caller list: two page prompts and the end prompt
  line.Type("2\r");  // quit
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(end.code, 0);
  EXPECT_TRUE(line.incoming.empty());

  const std::vector<std::string> expected = {"home",        "last callers", "home", "home",
                                             "top callers", "home",         "home", "caller list",
                                             "caller list", "caller list",  "home", "home"};
  EXPECT_EQ(ScreenNames(), expected);
  ExpectScreensAgreedAtEveryKey();

  // The last callers: calls 3, 6, 9, 12, 15 are left out, so 12 are shown,
  // oldest first; the second entry is reached with the highlight kept.
  const KeyWait& last = waits[1];
  EXPECT_EQ(last.rows[4].substr(19, 9), "Anrufer 1");
  EXPECT_EQ(last.rows[15].substr(19, 10), "Anrufer 17");
  EXPECT_EQ(last.rows[16].substr(19, 10), std::string(10, ' '));
  EXPECT_EQ(last.rows[23].substr(0, 5), "Sec :") << "the status lines stay";
  EXPECT_EQ(last.rows[24].substr(0, 8), "Handle :");

  // The caller list's second page numbers its rows 16 to 30.
  const KeyWait& page_two = waits[8];
  for (int row = 5; row <= 19; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(page_two.rows[row - 1].substr(1, 2), std::to_string(row + 11));
  }
  EXPECT_EQ(waits[9].rows[4].substr(1, 2), "31");

  // The farewell and the end of the run.
  EXPECT_EQ(clock.sleeps(), std::vector<pc::Ms>(304, 25));
  EXPECT_EQ(clock.Now(), 7600u);
  EXPECT_EQ(line.CountCalls(kFossilRelease), 1);
  const std::string last_sequence = Color(7, 0);
  EXPECT_EQ(line.sent.substr(line.sent.size() - last_sequence.size()), last_sequence);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(pc::RowText(row), std::string(80, ' '));
    EXPECT_EQ(pc::AttrAt(1, row), 0x0F);
  }
  EXPECT_EQ(pc::Screen().cursor_shape, 0x0607);
}

TEST_F(DoorSessionTest, TheCallerReadsTheGermanLettersAndTheFrameGlyphs) {
  line.Type("\r k2\r k2\r\x1b");  // each list once, ESC at the caller list's first page
  Run();
  struct Case {
    const char* what;
    std::string screen;
    int column, row;
    char32_t glyph;
  };
  const Case cases[] = {
      {"the banner's sharp s", "home", 20, 1, U'\u00DF'},
      {"the title bar's shadow", "home", 2, 2, U'\u2580'},
      {"the title bar's edge", "home", 80, 1, U'\u2584'},
      {"the box's shadow", "home", 80, 19, U'\u2588'},
      {"the help line's a umlaut", "home", 53, 18, U'\u00E4'},
      {"a header's vertical bar", "last callers", 1, 3, U'\u2502'},
      {"a rule's cross", "last callers", 1, 4, U'\u253C'},
      {"a rule's line", "last callers", 2, 4, U'\u2500'},
      {"the prompt row's dot", "last callers", 1, 22, U'\u2219'},
      {"the key prompt's u umlaut", "last callers", 30, 22, U'\u00FC'},
      {"the header's last bar", "top callers", 78, 3, U'\u2502'},
      {"the page prompt's u umlaut", "caller list", 54, 22, U'\u00FC'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyWait* wait = nullptr;
    for (const KeyWait& w : waits)
      if (ScreenName(w) == c.screen) wait = &w;
    ASSERT_NE(wait, nullptr) << c.screen;
    EXPECT_EQ(wait->caller_rows[c.row - 1][c.column - 1], c.glyph);
  }
}

// Texts from the board's files that carry control bytes (a handle that sets
// the window title and writes the clipboard, a location with a bell): the
// caller gets question marks where the controls were, in every list, and
// the sysop's screen shows their glyphs as it always has.
TEST_F(DoorSessionTest, ControlBytesOfBoardTextsNeverReachTheCaller) {
  const std::string hostile = "\x1b]0;PWN\x07\x1b]52;c;QQ==\x07";
  board.WriteLastCalls({{.line = 1,
                         .handle = hostile,
                         .location = "Bell\x07",
                         .baud = 38400,
                         .calls = 5,
                         .log_on = "1\x1b[2J",
                         .log_off = "10:30"}});
  board.WriteUsers({{.name = "Real", .location = "Bell\x07", .handle = hostile, .calls = 9}});
  line.Type("\r k2\r k2\r k2\r");  // each list, then the quit entry
  Run();
  EXPECT_EQ(Count(line.sent, "\x1b]"), 0) << "no operating system command";
  EXPECT_EQ(Count(line.sent, "\x07"), 0) << "no bell";
  EXPECT_EQ(Count(line.sent, "\x1b[2J"), 0) << "no erase of the caller's screen";
  EXPECT_EQ(Count(line.sent, "?]0;PWN??]52;c;QQ==?"), 3) << "the handle in each list";
  EXPECT_EQ(Count(line.sent, "1?[2J"), 1) << "the log-on time";
  EXPECT_GT(line.glyphs, 0);
  // The sysop's copy of the caller list's row, as the door wrote it.
  const auto caller_list = std::find_if(waits.begin(), waits.end(), [](const KeyWait& wait) {
    return ScreenName(wait) == "caller list";
  });
  ASSERT_NE(caller_list, waits.end());
  EXPECT_EQ(caller_list->rows[4].substr(9, 4), "\x1b]0;") << "the glyphs of the bytes themselves";
}

// DORVANE_LANGUAGE=en: every screen in English, in the same frames and
// columns, checked against the rows as the caller's terminal shows them,
// written out here.
TEST_F(DoorSessionTest, InEnglishEveryScreenSpeaksEnglishInTheSameLayout) {
  Door.Language = ScreenLanguage::kEnglish;
  line.Type("\r k2\r k2\r\x1b");  // each list once, ESC at the caller list's first page
  line.Type("2\r");               // quit
  const SessionEnd end = Run();
  EXPECT_EQ(end.code, 0);
  ExpectScreensAgreedAtEveryKey();
  // The first key wait of each screen, found by what its header row holds.
  const auto first_wait_showing = [this](const std::u32string& header_part) {
    for (const KeyWait& wait : waits)
      if (wait.caller_rows[2].find(header_part) != std::u32string::npos) return &wait;
    return static_cast<const KeyWait*>(nullptr);
  };
  const auto padded = [](std::u32string text, std::size_t column, std::size_t width) {
    text = std::u32string(column - 1, U' ') + text;
    text.resize(width, U' ');
    return text;
  };
  // The home screen.
  const KeyWait& home = waits.at(0);
  EXPECT_EQ(home.caller_rows[5].substr(0, 54), padded(U"-=> last 15 callers       <=-▄", 25, 54));
  EXPECT_EQ(home.caller_rows[7].substr(0, 54), padded(U"-=> top 15 callers        <=-▄", 25, 54));
  EXPECT_EQ(home.caller_rows[9].substr(0, 54), padded(U"-=> whole caller list     <=-▄", 25, 54));
  EXPECT_EQ(home.caller_rows[11].substr(0, 54), padded(U"-=> quit Zeq-Dorvane      <=-▄", 25, 54));
  EXPECT_EQ(home.caller_rows[17], padded(U"Use 2, 8 and Return to choose", 22, 79) + U"▄");
  // The last callers, the top callers, the caller list.
  const KeyWait* last = first_wait_showing(U"LogOn");
  const KeyWait* top = first_wait_showing(U"│  No  │           Name                   │");
  const KeyWait* list = first_wait_showing(U"Downl");
  ASSERT_TRUE(last && top && list);
  EXPECT_EQ(last->caller_rows[2].substr(0, 79),
            U"│Line│LogOn│LogOff│       Name            │       Location       │Baud │Calls │");
  EXPECT_EQ(last->caller_rows[21].substr(26, 25), U">hit any key to continue<");
  EXPECT_EQ(top->caller_rows[2].substr(0, 78),
            U"│  No  │           Name                   │         Location          │Calls │");
  EXPECT_EQ(top->caller_rows[21].substr(26, 25), U">hit any key to continue<");
  EXPECT_EQ(list->caller_rows[2].substr(0, 79),
            U"│  No  │           Name              │         Location          │Downl│Calls │");
  EXPECT_EQ(list->caller_rows[21].substr(16, 44), U"press any key for more or ESC for the end   ");
}

TEST_F(DoorSessionTest, TheQuitEntrySendsTheFarewellAndEndsInGreyBeforeTheLineIsReleased) {
  line.Type("8\r");  // up from entry 1 wraps to the quit entry
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(end.code, 0);

  using namespace testing_support::home;
  EXPECT_EQ(line.sent, MainFrameBytes() + MenuBytes(1) + MenuBytes(4) + FarewellBytes());

  // The line is released once, after the last byte went out.
  std::size_t release = line.calls.size();
  std::size_t last_send = 0;
  for (std::size_t n = 0; n < line.calls.size(); ++n) {
    const std::uint8_t function = line.calls[n].function;
    if (function == kFossilRelease && release == line.calls.size()) release = n;
    if (function == kFossilTransmitWait || function == kFossilWriteBlock) last_send = n;
  }
  ASSERT_LT(release, line.calls.size());
  EXPECT_GT(release, last_send);
  EXPECT_EQ(pc::Screen().cursor_column, 0);
  EXPECT_EQ(pc::Screen().cursor_row, 0);
}

TEST_F(DoorSessionTest, SixteenShownCallsLeaveTheOldestOutOfTheLastCallers) {
  // Calls 6, 12 and 18 have no line rate: 16 of the 19 are shown, and the
  // start-up keeps the last 15 of those, oldest first.
  std::vector<CallFields> calls;
  for (int n = 1; n <= 19; ++n) {
    CallFields call;
    call.handle = "Anrufer " + std::to_string(n);
    call.baud = n % 6 == 0 ? 0 : 19200;
    call.log_on = "10:00";
    call.log_off = "11:00";
    calls.push_back(call);
  }
  board.WriteLastCalls(calls);
  line.Type(
      "\r"
      "k"
      "8\r");
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  ASSERT_GE(waits.size(), 2u);
  ASSERT_EQ(ScreenName(waits[1]), "last callers");
  const int shown[] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19};
  for (int row = 5; row <= 19; ++row) {
    SCOPED_TRACE(row);
    const std::string name = "Anrufer " + std::to_string(shown[row - 5]);
    EXPECT_EQ(waits[1].rows[row - 1].substr(19, name.size() + 1), name + " ");
  }
}

struct SessionKeysCase {
  const char* name;
  std::string keys;
  std::vector<std::string> screens;
};
const SessionKeysCase kSessionKeysCases[] = {
    {"up wraps to the quit entry", "8\r", {"home", "home"}},
    {"h and p move like 8 and 2",
     "pph\r"
     "k"
     "88\r",
     {"home", "home", "home", "home", "top callers", "home", "home", "home"}},
    {"CR LF starts the entry once",
     "2\r\n"
     "22\r",
     {"home", "home", "top callers", "home", "home", "home"}},
    {"cursor sequence bytes are ignored",
     "\x1b[B\r"
     "k"
     "8\r",
     {"home", "home", "home", "home", "last callers", "home", "home"}},
};

using SessionKeysTest = testing_support::CaseTest<DoorSessionTest, SessionKeysCase>;

TEST_P(SessionKeysTest, MenuKeysInASession) {
  const SessionKeysCase& c = TheCase();
  line.Type(c.keys);
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(ScreenNames(), c.screens);
  ExpectScreensAgreedAtEveryKey();
  EXPECT_EQ(clock.waits(), 304u) << "the farewell ran";
}
INSTANTIATE_TEST_SUITE_P(Cases, SessionKeysTest, testing_support::ValuesOf(kSessionKeysCases),
                         testing_support::CaseName());

TEST_F(DoorSessionTest, CarriageReturnLineFeedShowsTheListOnce) {
  line.Type(
      "2\r\n"
      "22\r");
  Run();
  EXPECT_EQ(Count(line.sent, ">Bitte warten<"), 1);
  EXPECT_EQ(line.received, 6);
}

TEST_F(DoorSessionTest, EscAtAPagePromptReturnsToARunningMenu) {
  line.Type(
      "22\r"
      "\x1b");       // caller list, ESC at the first page prompt
  line.Type("p\r");  // the menu still runs: down to the quit entry
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  const std::vector<std::string> expected = {"home", "home", "home", "caller list", "home", "home"};
  EXPECT_EQ(ScreenNames(), expected);
  ExpectScreensAgreedAtEveryKey();
  EXPECT_EQ(waits[4].rows[9].substr(24, 29), "-=> gesammte Caller-Liste <=-");
}

TEST_F(DoorSessionTest, ExactlyFifteenUsersWaitOnAnEmptyLastPage) {
  WriteUsers(15);
  line.Type(
      "22\r"
      "xy"
      "p\r");
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  const std::vector<std::string> expected = {"home",        "home", "home", "caller list",
                                             "caller list", "home", "home"};
  EXPECT_EQ(ScreenNames(), expected);
  EXPECT_EQ(waits[4].rows[4].substr(1, 6), std::string(6, ' '));
  ExpectScreensAgreedAtEveryKey();
}

TEST_F(DoorSessionTest, HangingUpInAListEndsTheDoorWithoutFarewell) {
  line.Type("22\r");  // caller list; the caller is gone at the first page prompt
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kProgramEnd);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(clock.waits(), 0u);
  EXPECT_EQ(line.CountCalls(kFossilRelease), 0);
  const std::string tail = Goto(17, 22) + Color(10, 0) +
                           Cp437String("mit beliebige Taste weiter oder ESC für Ende"_cp437) +
                           Color(8, 0);
  EXPECT_EQ(line.sent.substr(line.sent.size() - tail.size()), tail);
  EXPECT_EQ(pc::Screen().cursor_shape, pc::kHiddenCursorShape) << "no closing step ran";
  ExpectScreensAgreedAtEveryKey();
}

// A caller who sends nothing for the idle limit, at the menu or at a list's
// prompt, gets the farewell as through the quit entry; a key before the
// limit starts it again.
struct IdleCase {
  const char* name;
  std::string keys;    // typed at once
  pc::Ms late_key_ms;  // a "2" typed then (0: none)
  pc::Ms idle_ms;      // when the door gives the caller up
  std::string screen;  // where it waited last
  int highlighted;     // the menu entry at the end
};
const IdleCase kIdleCases[] = {
    {"at the menu", "", 0, 30000, "home", 1},
    {"a key at 29 s starts the limit again", "", 29000, 59000, "home", 2},
    {"at the caller list's first page prompt", "22\r", 0, 30000, "caller list", 3},
    {"at the caller list's last prompt", "22\rab", 0, 30000, "caller list", 3},
    {"at the top callers' prompt", "2\r", 0, 30000, "top callers", 2},
};

using IdleCallerTest = testing_support::CaseTest<DoorSessionTest, IdleCase>;

TEST_P(IdleCallerTest, AnIdleCallerLeavesThroughTheQuitEntry) {
  const IdleCase& c = TheCase();
  Fossil.idle_limit_ms = 30000;
  line.Type(c.keys);
  if (c.late_key_ms != 0) clock.At(c.late_key_ms, [this] { line.Type("2"); });
  // The screen the door waits on just before the limit.
  std::string screen;
  clock.At(c.idle_ms - 1, [&screen] {
    KeyWait now;
    for (int row = 1; row <= pc::kRows; ++row) now.rows.push_back(pc::RowText(row));
    screen = ScreenName(now);
  });
  const int descriptors = OpenDescriptors();
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "no board file left open";
  EXPECT_EQ(screen, c.screen);
  EXPECT_EQ(Menu.MenuChoice, c.highlighted);
  EXPECT_EQ(Menu.QuitFlag, 0);
  // The farewell starts at the limit and goes to the caller whole.
  EXPECT_EQ(clock.sleeps(), std::vector<pc::Ms>(304, 25));
  EXPECT_EQ(clock.Now(), c.idle_ms + 304 * 25);
  const std::string farewell = FarewellBytes();
  ASSERT_GE(line.sent.size(), farewell.size());
  EXPECT_EQ(line.sent.substr(line.sent.size() - farewell.size()), farewell);
  EXPECT_EQ(line.CountCalls(kFossilRelease), 1);
  EXPECT_EQ(pc::Screen().cursor_shape, 0x0607) << "the exit sequence ran";
}
INSTANTIATE_TEST_SUITE_P(Cases, IdleCallerTest, testing_support::ValuesOf(kIdleCases),
                         testing_support::CaseName());

// The minutes a drop file gives the caller: when they are up, the caller at
// a key prompt gets the farewell as through the quit entry, keys or not.
TEST_F(DoorSessionTest, WhenTheCallersTimeIsUpTheFarewellComes) {
  Fossil.session_end_ms = 120000;
  for (int n = 1; n < 6; ++n) clock.At(n * 20000, [this] { line.Type(" "); });
  line.on_empty = nullptr;  // the caller keeps to the line
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(clock.Now(), 120000 + 304 * 25) << "the farewell began when the time was up";
  EXPECT_EQ(line.CountCalls(kFossilRelease), 1);
}

TEST_F(DoorSessionTest, WithoutCarrierTheIdleLimitDoesNotApply) {
  Fossil.idle_limit_ms = 30000;
  line.carrier = false;  // the sysop at the console
  clock.At(100000, [] { pc::PushKey(pc::CharKey('8')); });
  clock.At(100001, [] { pc::PushKey(pc::CharKey('\r')); });
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kReturned);
  EXPECT_EQ(clock.Now(), 100001 + 304 * 25);
}

TEST_F(DoorSessionTest, LocalCursorKeyAfterAListMovesTheHighlight) {
  line.carrier = false;                         // the sysop at the console, nobody on line
  pc::PushKey(pc::CharKey('\r'));               // last callers
  pc::PushKey(pc::ExtendedKey(pc::kScanDown));  // 0 ends the list, 80 moves down
  const SessionEnd end = Run();
  EXPECT_EQ(end.how, SessionEnd::How::kStalled);
  EXPECT_EQ(Menu.MenuChoice, 2);
  EXPECT_EQ(pc::AttrAt(25, 8), 0x4F);
  EXPECT_EQ(pc::AttrAt(25, 6), 0x6F);
  EXPECT_EQ(line.sent, "") << "nothing reaches a line without carrier";
  EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
}

}  // namespace
}  // namespace dorvane
