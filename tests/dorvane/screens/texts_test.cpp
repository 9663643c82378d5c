// The screens' texts leave the door as code page 437 bytes although the
// source holds them in UTF-8.
#include "dorvane/screens/texts.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvane {
namespace {

using namespace pc::literals;

TEST(ScreenTexts, GermanLettersAndBoxGlyphsAreCp437Bytes) {
  struct Case {
    const char* name;
    std::string_view converted;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"a umlaut", "ä"_cp437, "\x84"},
      {"u umlaut", "ü"_cp437, "\x81"},
      {"sharp s", "ß"_cp437, "\xE1"},
      {"upper half", "▀"_cp437, "\xDF"},
      {"lower half", "▄"_cp437, "\xDC"},
      {"full block", "█"_cp437, "\xDB"},
      {"vertical", "│"_cp437, "\xB3"},
      {"horizontal", "─"_cp437, "\xC4"},
      {"cross", "┼"_cp437, "\xC5"},
      {"bullet", "∙"_cp437, "\xF9"},
      {"drücke", "drücke"_cp437,
       "dr\x81"
       "cke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.converted, c.bytes);
  }
}

TEST(ScreenTexts, TheScreensCarryTheirBytes) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t at;
    char byte;
  };
  const Case cases[] = {
      {"banner sharp s", texts::kBanner, 19, '\xE1'},
      {"help line a umlaut", texts::kHelpLine, 17 + 31, '\x84'},
      {"prompt u umlaut", texts::kPressAnyKey, 3, '\x81'},
      {"page prompt u umlaut", texts::kPagePrompt, 37, '\x81'},
      {"last callers separator", texts::kLastCallersHeader, 0, '\xB3'},
      {"top callers separator", texts::kTopCallersHeader, 77, '\xB3'},
      {"caller list separator", texts::kCallerListHeader, 37, '\xB3'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.at, c.text.size());
    EXPECT_EQ(c.text[c.at], c.byte);
  }
  EXPECT_EQ(texts::kUpperHalf, '\xDF');
  EXPECT_EQ(texts::kLowerHalf, '\xDC');
  EXPECT_EQ(texts::kFullBlock, '\xDB');
  EXPECT_EQ(texts::kVertical, '\xB3');
  EXPECT_EQ(texts::kHorizontal, '\xC4');
  EXPECT_EQ(texts::kCross, '\xC5');
  EXPECT_EQ(texts::kDot, '\xF9');
}

}  // namespace
}  // namespace dorvane
