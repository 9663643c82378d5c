// The screens' texts leave the door as code page 437 bytes although the
// source holds them in UTF-8; what the caller reads of them is checked on
// whole sessions (session_test.cpp).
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

}  // namespace
}  // namespace dorvane
