// The top-callers ranking: placing one user, the scan of USERS.BBS with its
// ties and left-out users, and the screen's bytes.
#include "dorvane/screens/top_callers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvane/door.h"
#include "dorvane/ra/board_files.h"
#include "dorvane/run.h"
#include "dorvane/screens/home_screen.h"
#include "dorvane/screens/menu.h"
#include "support/board_fixture.h"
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

// Checks the ranking from the single insertion up to the bytes on the line. InsertTopCaller takes
// the user in Buffers.Users and tries one slot of the global TopCallersTable; ScanTopCallers
// empties that table and fills it from USERS.BBS; ShowTopCallers draws the frame, scans, draws the
// slots and waits for a key. The tests share the table and the Door settings, so the insertion
// tests clear the table before each try. The expected screen is put together from small helpers
// and compared byte for byte, so the order of colour and cursor sequences counts.
std::vector<std::int32_t> Counts() {
  std::vector<std::int32_t> counts;
  for (const TopCallerSlot& slot : TopCallersTable) counts.push_back(slot.Calls);
  return counts;
}

TEST(InsertTopCaller, PlacesOnlyOnStrictlyMoreCalls) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> before;  // slots 1.. ; the rest stay empty
    std::int32_t calls;
    // The slot to try, counted from 1; the call compares the user with this slot alone and leaves
    // moving on to its caller.
    int k;
    // The return value is true when the user was not placed, including when a later slot might
    // still take them.
    bool not_placed;
    std::vector<std::int32_t> after;
  };
  const Case cases[] = {
      {"first user", {}, 5, 1, false, {5}},
      {"zero calls never enter", {}, 0, 1, true, {}},
      {"negative calls never enter", {}, -4, 1, true, {}},
      {"a tie keeps the earlier user", {10}, 10, 1, true, {10}},
      {"fewer calls go on to the next slot", {10}, 7, 1, true, {10}},
      {"more calls push the rest down", {10, 7, 3}, 8, 2, false, {10, 8, 7, 3}},
      {"full table drops slot 15",
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
       20,
       1,
       false,
       {20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
      {"slot 15 replaced without a move",
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
       2,
       15,
       false,
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2}},
      {"equal to slot 15 stays out",
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
       1,
       15,
       true,
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTopCallers();
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      TopCallersTable[i].Calls = c.before[i];
      // Ties the name to the count, so that a count moved without its name is noticed below.
      TopCallersTable[i].ShownName.Assign("was " + std::to_string(c.before[i]));
    }
    Buffers.Users = UsersRecord{};
    Buffers.Users.Calls = c.calls;
    Buffers.Users.Handle = Text("new");
    EXPECT_EQ(InsertTopCaller(c.k), c.not_placed);
    std::vector<std::int32_t> after = c.after;
    // Slots the case does not list must hold 0, as after ClearTopCallers.
    after.resize(15, 0);
    EXPECT_EQ(Counts(), after);
    if (!c.not_placed) {
      EXPECT_EQ(TopCallersTable[c.k - 1].ShownName.view(), "new");
      // The users pushed down keep their own names with their counts.
      for (int s = c.k + 1; s <= 15 && TopCallersTable[s - 1].Calls != 0; ++s)
        EXPECT_EQ(TopCallersTable[s - 1].ShownName.view(),
                  "was " + std::to_string(TopCallersTable[s - 1].Calls));
    }
  }
  // The table outlives this test, so the entries are not left for the next one.
  ClearTopCallers();
}

TEST(InsertTopCaller, TextsAreCutTo35AndRealNamesChooseTheName) {
  Buffers.Users = UsersRecord{};
  Buffers.Users.Calls = 9;
  Buffers.Users.Name = std::string_view("Real Name");
  Buffers.Users.Handle = Text(std::string(40, 'h'));
  Buffers.Users.Location = Text(std::string(40, 'o'));
  for (bool real : {false, true}) {
    SCOPED_TRACE(real);
    // Needed in each round: the entry of the first round also has 9 calls, and a tie would keep
    // the second one out.
    ClearTopCallers();
    Door.UseRealNames = real;
    EXPECT_FALSE(InsertTopCaller(1));
    EXPECT_EQ(TopCallersTable[0].ShownName.view(), real ? "Real Name" : std::string(35, 'h'));
    EXPECT_EQ(TopCallersTable[0].Location.view(), std::string(35, 'o'));
  }
  // Door is global too, and later tests expect handles unless they ask for real names.
  Door.UseRealNames = false;
  ClearTopCallers();
}

class TopCallersTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    board.WriteConfig(board.path());
    Door.UserBaseDir = Text(board.path());
    Menu.MenuChoice = 2;
    caller.Reset();
    // Runs when the door wants a key and none is typed. It feeds the terminal what was sent so
    // far, compares rows 1 to 23 with the local screen, then types a key so that the wait ends.
    line.on_empty = [this] {
      caller.Feed(line.sent);
      at_key = CompareWithLocal(caller, 1, 23);
      line.Type("k");
    };
  }
  static UserFields User(std::string handle, std::int32_t calls, std::string location = "Ort") {
    UserFields user;
    user.handle = std::move(handle);
    // Cut to 35 characters: a handle of 35 would make a name of 40 with "Real " before it.
    user.name = ("Real " + user.handle).substr(0, 35);
    user.location = std::move(location);
    user.calls = calls;
    return user;
  }
  BoardFixture board;
  CallerTerminal caller;
  // Replaced by the result of the comparison, which is empty when the screens agree; a door that
  // never waits for a key leaves this text and fails the check.
  std::string at_key = "no key was read";
};

TEST_F(TopCallersTest, TiesRankInFileOrderAndLeftOutUsersNeverCount) {
  std::vector<UserFields> users;
  users.push_back(User("zero", 0));
  users.push_back(User("negative", -7));
  UserFields hidden_a = User("hidden a", 999);
  // Bit 0 of flags_a or bit 3 of flags_b leaves a user out. The listed user below has every other
  // bit set, 254 and 247, and must still rank.
  hidden_a.flags_a = 1;
  UserFields hidden_b = User("hidden b", 998);
  hidden_b.flags_b = 8;
  UserFields listed = User("odd flags", 500);
  listed.flags_a = 254;
  listed.flags_b = 247;
  users.push_back(hidden_a);
  users.push_back(listed);
  // Sixteen equal users compete for the 14 slots below "odd flags", so tie 1 to tie 14 get in and
  // slot s holds tie s - 1.
  for (int n = 1; n <= 16; ++n) users.push_back(User("tie " + std::to_string(n), 42));
  // With 998 calls this user would take slot 1 if the scan counted the last record regardless of
  // its flags.
  users.push_back(hidden_b);  // the file ends with a left-out user
  board.WriteUsers(users);

  ScanTopCallers();
  EXPECT_EQ(TopCallersTable[0].ShownName.view(), "odd flags");
  EXPECT_EQ(TopCallersTable[0].Calls, 500);
  for (int s = 2; s <= 15; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(TopCallersTable[s - 1].ShownName.view(), "tie " + std::to_string(s - 1));
    EXPECT_EQ(TopCallersTable[s - 1].Calls, 42);
  }

  // Sixteen equal counts alone: the first fifteen in file order.
  std::vector<UserFields> ties;
  for (int n = 1; n <= 16; ++n) ties.push_back(User("tie " + std::to_string(n), 42));
  board.WriteUsers(ties);
  Door.UseRealNames = true;
  ScanTopCallers();
  EXPECT_EQ(TopCallersTable[0].ShownName.view(), "Real tie 1");
  // The sixteenth equal user finds all slots taken and replaces none.
  EXPECT_EQ(TopCallersTable[14].ShownName.view(), "Real tie 15");
}

TEST_F(TopCallersTest, EachShowingStartsFromAnEmptyTable) {
  board.WriteUsers({User("first", 9), User("second", 3)});
  ScanTopCallers();
  // One call is fewer than either user of the first file had, so "later" can only lead if the old
  // entries are gone.
  board.WriteUsers({User("later", 1)});
  ScanTopCallers();
  EXPECT_EQ(TopCallersTable[0].ShownName.view(), "later");
  EXPECT_EQ(TopCallersTable[1].Calls, 0);
  EXPECT_TRUE(TopCallersTable[1].ShownName.empty());
}

// The fills of 6, 34, 27 and 6 put the separators in columns 1, 8, 43, 71 and 78, and the fields
// of Slot start right after the inner three, in 9, 44 and 72.
std::string TopCallersFrame() {
  const auto row = [](std::string_view separator, std::string_view fill) {
    return std::string(separator) + Times(fill, 6) + std::string(separator) + Times(fill, 34) +
           std::string(separator) + Times(fill, 27) + std::string(separator) + Times(fill, 6) +
           std::string(separator);
  };
  std::string bytes = Goto(1, 3) + ExpectedTexts().top_callers_header;
  bytes += Goto(1, 4) + row("┼"_cp437, "─"_cp437);
  // One row for each of the 15 slots; slot s is in row s + 4.
  for (int r = 5; r <= 19; ++r) bytes += Goto(1, r) + row("│"_cp437, " ");
  bytes += Goto(1, 20) + row("┼"_cp437, "─"_cp437);
  bytes += Goto(1, 21) + row("|", " ");
  bytes += Goto(1, 22) + row("∙"_cp437, " ");
  return bytes;
}

// The screen up to the scan: frame, rank numbers, the redrawn first rank and
// the wait notice.
std::string BeforeTheScan() {
  std::string bytes =
      Color(7, 0) + ClearedRows(1, 23) + testing_support::home::TitleBarBytes() + TopCallersFrame();
  for (int rank = 1; rank <= 15; ++rank) bytes += Color(12, 0) + Goto(4, rank + 4) + Number(rank);
  bytes += Color(140, 0) + Goto(4, 5) + "1";
  bytes += Color(137, 0) + Goto(35, 22) + ExpectedTexts().please_wait;
  return bytes;
}

// One slot: position, colour, text for each of its three fields.
std::string Slot(int row, std::string_view name, std::string_view location, std::int32_t calls) {
  // The cursor moves before the colour is set, the reverse of the rank numbers in BeforeTheScan;
  // swapping the two would look the same but change the bytes.
  return Goto(9, row) + Color(10, 0) + std::string(name) + Goto(44, row) + Color(9, 0) +
         std::string(location) + Goto(72, row) + Color(11, 0) + Number(calls);
}

using TopCallersInEachLanguage = testing_support::InEachLanguage<TopCallersTest>;

TEST_P(TopCallersInEachLanguage, ScreenBytesWithEmptySlotsShowingZero) {
  const std::string long_name(35, 'N');  // reaches the separator at column 43
  // The file order is not the ranking: Cid, the last record, has to move in before the long name.
  // 70000 calls also show that the count is not limited to 16 bits.
  board.WriteUsers(
      {User("Bea", 70000, "Kiel"), User(long_name, 12, "Lange Strasse"), User("Cid", 3000, "Ulm")});
  ShowTopCallers();

  std::string expected = BeforeTheScan();
  expected += Slot(5, "Bea", "Kiel", 70000) + Slot(6, "Cid", "Ulm", 3000) +
              Slot(7, long_name, "Lange Strasse", 12);
  // Slots 4 to 15 are empty but still drawn, each with position, colours and the number 0.
  for (int row = 8; row <= 19; ++row) expected += Slot(row, "", "", 0);
  expected += Goto(27, 22) + ExpectedTexts().press_any_key;
  // After the key the home screen is drawn again, with entry 2 still chosen.
  expected += testing_support::home::MainFrameBytes() + testing_support::home::MenuBytes(2);
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(at_key, "");
  EXPECT_EQ(Menu.MenuChoice, 2);
}

TEST_P(TopCallersInEachLanguage, TheWaitNoticeIsOutBeforeTheFileIsRead) {
  // A cut second record ends the door while the scan reads it.
  std::vector<std::uint8_t> bytes = board::RecordsBytes(
      std::vector<UserFields>{User("whole", 5), User("cut", 6)}, board::UserBytes);
  // A whole record is 1016 bytes, so the second one breaks off after 500.
  bytes.resize(1016 + 500);
  board.Write("USERS.BBS", bytes);
  try {
    ShowTopCallers();
    FAIL() << "a cut record must end the door";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 100);
  }
  // The first user was read whole, yet no slot has been sent: drawing starts only when the scan is
  // complete.
  EXPECT_EQ(line.sent, BeforeTheScan());
  // The door ended before it read a key.
  EXPECT_EQ(line.received, 0);
}
INSTANTIATE_TEST_SUITE_P(Languages, TopCallersInEachLanguage,
                         testing::ValuesIn(testing_support::kLanguages),
                         testing_support::LanguageName);

}  // namespace
}  // namespace dorvane
