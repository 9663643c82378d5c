// The screenshot tool's pages and the intro's .ANS, each against a terminal
// emulator that is not ours: the home screen page cell for cell against the
// real door's screen on a pseudo-terminal, and the .ANS file decoded back
// into the intro's picture, with its SAUCE record at the stated offsets.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/text_screen.h"
#include "support/caller_terminal.h"
#include "support/command.h"
#include "support/process.h"

namespace {

using testing_support::CallerTerminal;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page of 4000 bytes put into the emulated text screen, so that the
// shared comparison reads its cells.
void ShowPage(const std::string& page) {
  ASSERT_EQ(page.size(), pc::kPageBytes);
  std::memcpy(pc::Screen().page.data(), page.data(), page.size());
}

std::string TerminalRow(const CallerTerminal& terminal, int row) {
  std::string text;
  for (int column = 1; column <= pc::kColumns; ++column) {
    const char32_t glyph = terminal.Cell(column, row).glyph;
    text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

TEST(Screenshot, TheHomeScreenPageIsWhatTheSysopsTerminalShows) {
  std::string pattern = (std::filesystem::temp_directory_path() / "shots-XXXXXX").string();
  const std::string out = mkdtemp(pattern.data());
  const auto shot = testing_support::RunCommand({SCREENSHOT_TOOL, SAMPLE_BOARD, out});
  ASSERT_EQ(shot.code, 0) << shot.err;
  const std::string page = ReadFile(out + "/door_home.bin");
  for (const char* name : {"door_last_callers", "door_top_callers", "door_caller_list", "intro"})
    EXPECT_EQ(ReadFile(out + "/" + name + ".bin").size(), pc::kPageBytes) << name;
  std::filesystem::remove_all(out);

  // The real door on the sample board, on a terminal of 80x25, decoded by
  // libvterm until the home screen stands with both status lines.
  testing_support::Process door({DORVANE_BINARY, "1", "38400"},
                                {"RA=" SAMPLE_BOARD, "DORVANE_LINE=none"},
                                testing_support::ProcessOptions{.on_pty = true});
  ASSERT_TRUE(door.started());
  CallerTerminal sysop;
  testing_support::Peer screen(door.pty(), false);
  const auto ready = [&] {
    return TerminalRow(sysop, 12).find("Zeq-Dorvane beenden") != std::string::npos &&
           TerminalRow(sysop, 25).find("Location:") != std::string::npos;
  };
  const auto start = std::chrono::steady_clock::now();
  std::size_t fed = 0;
  while (!ready() && testing_support::MsSince(start) < 5000) {
    screen.ReadUntil("\x01never", 50);
    sysop.FeedUtf8(std::string_view(screen.received).substr(fed));
    fed = screen.received.size();
  }
  ASSERT_TRUE(ready()) << TerminalRow(sysop, 12);
  ShowPage(page);
  EXPECT_EQ(
      testing_support::CompareCells(
          testing_support::LocalCell, [&](int c, int r) { return sysop.Cell(c, r); }, 1, pc::kRows),
      "");
  kill(door.pid(), SIGTERM);
  door.WaitForExit(3000);
}

TEST(IntroAns, DecodesIntoThePictureAndNamesItInItsSauce) {
  const std::string ans = ReadFile(INTRO_ANS);
  const std::string picture = ReadFile(INTRO_BIN);
  ASSERT_GT(ans.size(), 129u);
  const std::string sauce = ans.substr(ans.size() - 128);
  const std::size_t data_size = ans.size() - 129;
  EXPECT_EQ(ans[data_size], '\x1a') << "the end-of-file byte before the record";

  auto field = [&](std::size_t offset, std::size_t width) { return sauce.substr(offset, width); };
  auto word = [&](std::size_t offset, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value * 256 + static_cast<std::uint8_t>(sauce[offset + static_cast<std::size_t>(i)]);
    return value;
  };
  EXPECT_EQ(field(0, 7), "SAUCE00");
  EXPECT_EQ(field(7, 35), "TR-Wulm // Zequendar WHQ" + std::string(11, ' '));
  EXPECT_EQ(field(42, 20), "Tomble" + std::string(14, ' '));
  EXPECT_EQ(field(62, 20), "Zeq" + std::string(17, ' '));
  EXPECT_EQ(field(82, 8).find_first_not_of("0123456789"), std::string::npos) << field(82, 8);
  EXPECT_EQ(word(90, 4), data_size);
  EXPECT_EQ(sauce[94], 1) << "character";
  EXPECT_EQ(sauce[95], 1) << "ANSi";
  EXPECT_EQ(word(96, 2), 80u);
  EXPECT_EQ(word(98, 2), 25u);
  EXPECT_EQ(field(106, 8), std::string("IBM VGA") + '\0');

  // What a caller's terminal makes of it, cell for cell the picture.
  CallerTerminal caller;
  caller.Feed(std::string_view(ans).substr(0, data_size));
  ShowPage(picture);
  EXPECT_EQ(testing_support::CompareCells(
                testing_support::LocalCell, [&](int c, int r) { return caller.Cell(c, r); }, 1,
                pc::kRows),
            "");
}

}  // namespace
