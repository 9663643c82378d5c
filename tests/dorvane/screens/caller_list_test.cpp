// The full caller list: the bytes of a page, the page prompts, ESC passing
// over the rest of the file, and what each key wait shows.
#include "dorvane/screens/caller_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/menu.h"
#include "support/board_fixture.h"
#include "support/case_table.h"
#include "support/cp437_string.h"
#include "support/session.h"

using testing_support::Cp437String;

namespace dorvane {
namespace {

using namespace pc::literals;
using namespace testing_support::golden;
using testing_support::BoardFixture;
using testing_support::CallerTerminal;
using testing_support::CompareWithLocal;
using testing_support::ExpectedTexts;
using testing_support::ScreenTest;
using testing_support::UserFields;

// The five widths add up to 73, and the six separators bring each row to 79 columns. No colour is
// set here, so the frame takes the colour left by the bytes before it.
std::string CallerListFrame() {
  const auto row = [](std::string_view separator, std::string_view fill) {
    std::string line(separator);
    for (int width : {6, 29, 27, 5, 6}) line += Times(fill, width) + std::string(separator);
    return line;
  };
  std::string bytes = Goto(1, 3) + ExpectedTexts().caller_list_header;
  bytes += Goto(1, 4) + row("┼"_cp437, "─"_cp437);
  for (int r = 5; r <= 19; ++r) bytes += Goto(1, r) + row("│"_cp437, " ");
  bytes += Goto(1, 20) + row("┼"_cp437, "─"_cp437);
  bytes += Goto(1, 21) + row("|", " ");
  bytes += Goto(1, 22) + row("∙"_cp437, " ");
  return bytes;
}

// Each field sends its place before its colour. The columns follow from the frame's separators at
// 1, 8, 38, 66 and 72. Texts are neither padded nor cut, so a long one runs on to the right until
// a later field overwrites it.
std::string UserRow(int number, int row, std::string_view name, std::string_view location,
                    std::int32_t downloads, std::int32_t calls) {
  return Goto(2, row) + Color(12, 0) + Number(number) + Goto(10, row) + Color(10, 0) +
         std::string(name) + Goto(40, row) + Color(2, 0) + std::string(location) + Goto(67, row) +
         Color(9, 0) + Number(downloads) + Goto(73, row) + Color(1, 0) + Number(calls);
}

std::string Opening() {
  return Color(7, 0) + ClearedRows(1, 23) + testing_support::home::TitleBarBytes() +
         CallerListFrame();
}
// The closing colour 8 belongs to the prompt step: the next page's frame sets no colour of its own
// and is drawn in it.
std::string PagePrompt() {
  return Goto(17, 22) + Color(10, 0) + ExpectedTexts().page_prompt + Color(8, 0);
}
// No colour follows here, because no further list frame comes after this prompt.
std::string EndPrompt() {
  return Goto(17, 22) + Color(10, 0) + ExpectedTexts().page_prompt;
}
std::string Home() {
  return testing_support::home::MainFrameBytes() + testing_support::home::MenuBytes(3);
}

// A test writes the users, fills keys and calls ShowCallerList. Each key wait runs on_empty, which
// records the rows and supplies one key, so the size of waits is the number of prompts that really
// waited.
class CallerListTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Door.UserBaseDir = Text(board.path());
    Menu.MenuChoice = 3;
    caller.Reset();
    fed = 0;
    waits.clear();
    // At every key wait: both screens agree; note what the list rows show;
    // answer with the next scripted key.
    line.on_empty = [this] {
      // line.sent keeps growing, so just the bytes since the last wait are fed; starting from its
      // beginning would play earlier pages into the terminal again.
      caller.Feed(std::string_view(line.sent).substr(fed));
      fed = line.sent.size();
      EXPECT_EQ(CompareWithLocal(caller, 1, 23), "") << "at key wait " << waits.size() + 1;
      std::vector<std::string> rows;
      for (int row = 5; row <= 19; ++row) rows.push_back(pc::RowText(row).substr(1, 4));
      waits.push_back(rows);
      // The current wait is already counted, so with two keys the third wait fails as 3 < 3. The
      // assertion leaves only this lambda, and no key is typed for that wait.
      ASSERT_LT(waits.size(), keys.size() + 1) << "more key waits than keys";
      line.Type(keys.substr(waits.size() - 1, 1));
    };
  }
  static UserFields User(int n) {
    UserFields user;
    user.handle = "Handle " + std::to_string(n);
    user.name = "Name " + std::to_string(n);
    user.location = "Ort " + std::to_string(n);
    user.calls = 100 + n;
    user.downloads = n;
    return user;
  }
  void WriteUsers(int count) {
    std::vector<UserFields> users;
    for (int n = 1; n <= count; ++n) users.push_back(User(n));
    board.WriteUsers(users);
  }
  // The number shown in the first column of a list row at a key wait ("" if none).
  std::string NumberAt(std::size_t wait, int row) const {
    // Row 5 is index 0. A cell starting with "31 " gives "31"; a blank cell starts with a space
    // and gives an empty string.
    const std::string& cell = waits[wait][row - 5];
    return cell.substr(0, cell.find(' '));
  }

  BoardFixture board;
  CallerTerminal caller;
  std::size_t fed = 0;
  std::string keys;                             // one per key wait, in order
  std::vector<std::vector<std::string>> waits;  // list rows 5..19, columns 2..5
};

using CallerListInEachLanguage = testing_support::InEachLanguage<CallerListTest>;

// The hidden user stands between the other two, yet the next one is expected as number 2 in row 6:
// a left-out user takes neither a row nor a number.
TEST_P(CallerListInEachLanguage, OnePageBytesLeftOutUsersAndLongFields) {
  UserFields hidden = User(9);
  hidden.flags_b = 8;
  UserFields big = User(2);
  big.name = "Ein sehr langer Name mit 35 Zeichen";
  big.handle = "Handle mit mehr als 28 Zeichen ..";  // runs over column 38
  // Six digits from column 67 reach column 72 and cover the separator there. The calls have ten
  // digits for the eight columns left up to 80.
  big.downloads = 100000;
  big.calls = 2147483647;
  board.WriteUsers({User(1), hidden, big});
  keys = "x";
  ShowCallerList();

  const std::string expected =
      Opening() + UserRow(1, 5, "Handle 1", "Ort 1", 1, 101) +
      UserRow(2, 6, "Handle mit mehr als 28 Zeichen ..", "Ort 2", 100000, 2147483647) +
      EndPrompt() + Home();
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(Menu.QuitFlag, 0);
  EXPECT_EQ(Menu.MenuChoice, 3);
}

TEST_F(CallerListTest, RealNamesAreShownWhenAsked) {
  board.WriteUsers({User(1)});
  Door.UseRealNames = true;
  keys = "x";
  ShowCallerList();
  EXPECT_EQ(line.sent, Opening() + UserRow(1, 5, "Name 1", "Ort 1", 1, 101) + EndPrompt() + Home());
}

TEST_P(CallerListInEachLanguage, NumbersRunOnAcrossPages) {
  // Two full pages and one user over: two page prompts and the end prompt use up the three keys.
  WriteUsers(31);
  keys = "abc";
  ShowCallerList();
  ASSERT_EQ(waits.size(), 3u);
  for (int row = 5; row <= 19; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(NumberAt(0, row), std::to_string(row - 4));
    EXPECT_EQ(NumberAt(1, row), std::to_string(row - 4 + 15));
    EXPECT_EQ(NumberAt(2, row), row == 5 ? "31" : "");
  }
  std::string expected = Opening();
  for (int n = 1; n <= 31; ++n) {
    // User 15 lands in row 19, and user 16 in row 5 again.
    const int row = 4 + (n - 1) % 15 + 1;
    expected +=
        UserRow(n, row, "Handle " + std::to_string(n), "Ort " + std::to_string(n), n, 100 + n);
    // The new frame comes without clearing the screen first; its blank fill wipes the old rows,
    // which is why rows 6 to 19 read as empty at the third wait.
    if (n % 15 == 0) expected += PagePrompt() + CallerListFrame();
  }
  expected += EndPrompt() + Home();
  EXPECT_EQ(line.sent, expected);
}
INSTANTIATE_TEST_SUITE_P(Languages, CallerListInEachLanguage,
                         testing::ValuesIn(testing_support::kLanguages),
                         testing_support::LanguageName);

// The expected waits are users / 15 + 1: 14 users give 1, 15 give 2 and 30 give 3.
// empty_page_at_end means that row 5 shows no number at the last wait.
struct UserCountCase {
  const char* name;
  int users;
  std::string keys;
  std::size_t waits;
  bool empty_page_at_end;
};
const UserCountCase kUserCountCases[] = {
    {"no user: the end prompt waits", 0, "x", 1, true},
    {"fourteen: no page prompt", 14, "x", 1, false},
    {"exactly fifteen: the end prompt waits on an empty page", 15, "xy", 2, true},
    {"thirty", 30, "xyz", 3, true},
    {"any key but ESC turns the page", 16, "\r\x1a", 2, false},
};

using CallerListKeyWaitsTest = testing_support::CaseTest<CallerListTest, UserCountCase>;

TEST_P(CallerListKeyWaitsTest, KeyWaitsByNumberOfUsers) {
  const UserCountCase& c = TheCase();
  WriteUsers(c.users);
  keys = c.keys;
  ShowCallerList();
  EXPECT_EQ(waits.size(), c.waits);
  EXPECT_EQ(NumberAt(waits.size() - 1, 5).empty(), c.empty_page_at_end);
  EXPECT_EQ(Menu.QuitFlag, 0);
  EXPECT_EQ(line.sent.substr(line.sent.size() - Home().size()), Home());
}
INSTANTIATE_TEST_SUITE_P(Cases, CallerListKeyWaitsTest, testing_support::ValuesOf(kUserCountCases),
                         testing_support::CaseName());

struct EscPageCase {
  const char* name;
  int users;
};
// With 31 users, the part passed over after ESC holds a page boundary at user 30 that must not
// prompt; with 30, the file ends exactly on that boundary.
const EscPageCase kEscPageCases[] = {{"ESC on a middle page", 31},
                                     {"ESC on the last full page", 30}};

using EscAtAPageTest = testing_support::CaseTest<CallerListTest, EscPageCase>;

TEST_P(EscAtAPageTest, EscAtAPagePromptPassesOverTheRestWithoutAnotherKey) {
  WriteUsers(TheCase().users);
  keys = "\x1b";
  ShowCallerList();
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(Menu.QuitFlag, 0) << "the list's ESC does not end the menu";
  std::string expected = Opening();
  for (int n = 1; n <= 15; ++n)
    expected +=
        UserRow(n, 4 + n, "Handle " + std::to_string(n), "Ort " + std::to_string(n), n, 100 + n);
  // After ESC one more frame and the end prompt are still sent, but the end prompt does not wait;
  // with a single scripted key, a second wait would fail in on_empty.
  expected += PagePrompt() + CallerListFrame() + EndPrompt() + Home();
  EXPECT_EQ(line.sent, expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, EscAtAPageTest, testing_support::ValuesOf(kEscPageCases),
                         testing_support::CaseName());

TEST_F(CallerListTest, AfterEscTheRestOfTheFileIsStillReadToItsEnd) {
  // A record cut short after the first page: reading on to the end of the
  // file meets it and ends the door, although nothing more is drawn.
  std::vector<UserFields> users;
  for (int n = 1; n <= 17; ++n) users.push_back(User(n));
  std::vector<std::uint8_t> bytes = board::RecordsBytes(users, board::UserBytes);
  bytes.resize(bytes.size() - 500);
  board.Write("USERS.BBS", bytes);
  keys = "\x1b";
  try {
    ShowCallerList();
    FAIL() << "the cut record must end the door";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 100);
  }
  EXPECT_EQ(waits.size(), 1u);
  std::string expected = Opening();
  for (int n = 1; n <= 15; ++n)
    expected +=
        UserRow(n, 4 + n, "Handle " + std::to_string(n), "Ort " + std::to_string(n), n, 100 + n);
  // The end prompt and the home screen are absent, since the door ends before it gets to them.
  expected += PagePrompt() + CallerListFrame();
  EXPECT_EQ(line.sent, expected) << "nothing is drawn while the rest is passed over";
}

TEST_F(CallerListTest, OneLocalExtendedKeyAnswersTwoWaits) {
  line.carrier = false;
  // Fifteen users give a page prompt and an end prompt, one for each half of the key. keys stays
  // empty, so a wait that reached on_empty would fail.
  WriteUsers(15);
  pc::PushKey(pc::ExtendedKey(pc::kScanDown));  // 0 turns the page, 80 ends the list
  ShowCallerList();
  EXPECT_EQ(pc::KeysWaiting(), 0);
  EXPECT_EQ(line.CountCalls(kFossilReceiveWait), 0);
  EXPECT_EQ(Menu.QuitFlag, 0);
}

}  // namespace
}  // namespace dorvane
