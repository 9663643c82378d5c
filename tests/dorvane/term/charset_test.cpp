// The caller's charset on its own: every CP437 byte as a UTF-8 caller gets
// it, typed UTF-8 as keys (malformed input one key per byte), cursor-position
// reports taken out of the input, and the charset question put to libvterm
// as a UTF-8 terminal and as one of single-byte characters.
#include "dorvane/term/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/cp437.h"
#include "support/caller_terminal.h"
#include "support/utf8.h"

namespace dorvane {
namespace {

using testing_support::CallerTerminal;

using testing_support::Utf8;

// The string is built from pointer and length, not up to a NUL, so the glyph of byte 0 comes out
// as a string of one character and can be compared like the others.
std::string Bytes(const WireGlyph& glyph) {
  return {reinterpret_cast<const char*>(glyph.bytes.data()), glyph.length};
}

TEST(CallerCharset, EveryHighByteGoesOutAsTheLocalScreensGlyph) {
  // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would not
  // end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(Bytes(Utf8OfCp437(static_cast<std::uint8_t>(byte))),
              Utf8(pc::kCp437ToUnicode[static_cast<std::size_t>(byte)]));
  }
  // The loop above compares with kCp437ToUnicode and the Utf8 helper; these spots are spelled out
  // as bytes, so they hold even if that table or helper changes.
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case spots[] = {
      {0x84, "\xC3\xA4"},      // ä
      {0x81, "\xC3\xBC"},      // ü
      {0xE1, "\xC3\x9F"},      // ß
      {0xDB, "\xE2\x96\x88"},  // █
      {0xDF, "\xE2\x96\x80"},  // ▀
      {0xB3, "\xE2\x94\x82"},  // │
      {0xF9, "\xE2\x88\x99"},  // ∙
      {0xFF, "\xC2\xA0"},      // no-break space, never a telnet IAC
  };
  for (const Case& c : spots) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(Bytes(Utf8OfCp437(c.byte)), c.utf8);
  }
}

TEST(CallerCharset, ControlsAndAsciiPassAsThemselves) {
  // ESC, CR, LF, BS and the bytes of every sequence, and DEL.
  for (int byte = 0; byte < 0x80; ++byte) {
    SCOPED_TRACE(byte);
    // The expected string is given a count of 1, so that byte 0 is expected as one NUL character
    // and not as an empty string.
    EXPECT_EQ(Bytes(Utf8OfCp437(static_cast<std::uint8_t>(byte))),
              std::string(1, static_cast<char>(byte)));
  }
}

// What typed turns into, in two parts: keys is what comes out while the bytes are fed, released
// what Release gives afterwards. The size of released is also the expected number of held bytes,
// as each held byte becomes one key. The reports are flattened, so {1, 1, 2, 2} means row 1 column
// 1, then row 2 column 2.
struct InputCase {
  const char* name;
  bool utf8;
  std::string typed;
  std::string keys;          // before any release
  std::string released;      // the keys of what was still held
  std::vector<int> reports;  // row, column of each report kept
};

// Feeds the bytes one at a time, as a line may deliver them, and joins the keys of all steps. A
// step may give no key, while a sequence is still open, or several at once: after E2 96 1B are
// held, an x settles that they are no character and no report, and one Take returns all four.
std::string Keys(CallerInput& input, std::string_view typed) {
  std::string keys;
  for (char ch : typed) {
    CallerInput::Keys step;
    // Read before Take, which changes it: the limit for a step is the bytes held so far plus the
    // new one, in the example above 3 + 1.
    const std::size_t held = input.Held();
    input.Take(static_cast<std::uint8_t>(ch), step);
    EXPECT_LE(step.count, held + 1) << "more keys than bytes";
    EXPECT_LE(input.Held(), CallerInput::kMaxHeld);
    keys.append(reinterpret_cast<const char*>(step.bytes.data()), step.count);
  }
  return keys;
}

// The rule behind the table is that no typed byte is lost unless it belongs to a whole character,
// a report or a terminal's answer. In C3 C3 A4 the first C3 cannot be continued by the second and
// comes out as it is, then C3 A4 becomes 84. A CP437 caller's 84 cannot start a UTF-8 character
// and is a key at once, but E1 can, so it is held until more arrives or Release is called. Numbers
// in a report stop at 9999, and a third report is dropped without becoming keys.
TEST(CallerInput, TypedBytesBecomeKeys) {
  const InputCase cases[] = {
      {"ASCII", true, "abc\r", "abc\r", "", {}},
      {"a two-byte umlaut is one key", true, "\xC3\xA4", "\x84", "", {}},
      {"a three-byte block is one key", true, "\xE2\x96\x88", "\xDB", "", {}},
      {"sharp s and no-break space", true, "\xC3\x9F\xC2\xA0", "\xE1\xFF", "", {}},
      {"umlauts then a key", true, "\xC3\xB6\xC3\xBCx", "\x94\x81x", "", {}},
      {"a glyph CP437 lacks is one key", true, "\xE2\x82\xAC", "?", "", {}},
      {"four bytes are one key", true, "\xF0\x9F\x98\x80", "?", "", {}},
      {"a continuation byte alone", true, "\xA4", "\xA4", "", {}},
      {"a CP437 caller's a umlaut", true, "\x84", "\x84", "", {}},
      {"a lead byte and ASCII", true, "\xC3\x41", "\xC3\x41", "", {}},
      {"a lead byte and a character", true, "\xC3\xC3\xA4", "\xC3\x84", "", {}},
      {"overlong two bytes", true, "\xC0\x80", "\xC0\x80", "", {}},
      {"overlong three bytes", true, "\xE0\x80\x80", "\xE0\x80\x80", "", {}},
      {"a surrogate", true, "\xED\xA0\x80", "\xED\xA0\x80", "", {}},
      {"above U+10FFFF", true, "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "", {}},
      {"a byte no character starts with", true, "\xF5\xFF", "\xF5\xFF", "", {}},
      {"a cut character before ESC", true, "\xE2\x96\x1B", "", "\xE2\x96\x1B", {}},
      {"a cut character before ESC and a key", true, "\xE2\x96\x1Bx", "\xE2\x96\x1Bx", "", {}},
      {"a CP437 caller's sharp s waits for what follows", true, "\xE1", "", "\xE1", {}},
      {"a character cut at the end", true, "\xE2\x96", "", "\xE2\x96", {}},
      {"without UTF-8 two bytes are two keys", false, "\xC3\xA4", "\xC3\xA4", "", {}},
      {"a report is no key", false, "\x1b[12;34R", "", "", {12, 34}},
      {"a report among keys", true, "a\x1b[1;2Rb", "ab", "", {1, 2}},
      {"a cursor key", false, "\x1b[A", "\x1b[A", "", {}},
      {"a modified cursor key", false, "\x1b[1;5A", "\x1b[1;5A", "", {}},
      {"ESC then a report", false, "\x1b\x1b[3;4R", "\x1b", "", {3, 4}},
      {"a lone ESC waits for what follows", false, "\x1b", "", "\x1b", {}},
      {"a report begun", false, "\x1b[24;", "", "\x1b[24;", {}},
      {"a long number is still a report", false, "\x1b[12345;1R", "", "", {9999, 1}},
      {"no column is no report", false, "\x1b[5;R", "\x1b[5;R", "", {}},
      {"only the first two are kept", false, "\x1b[1;1R\x1b[2;2R\x1b[3;3R", "", "", {1, 1, 2, 2}},
      {"a report after a cut character", true, "\xC3\x1b[1;2R", "", "\xC3", {1, 2}},
      {"a cut character, then a cursor key", true, "\xC3\x1b[B", "\xC3\x1b[B", "", {}},
      {"without UTF-8 bytes pass unchanged",
       false,
       "\xC3\xA4\x1b[A\x7f",
       "\xC3\xA4\x1b[A\x7f",
       "",
       {}},
      // What a terminal answers by itself, whole or among keys.
      {"primary device attributes", false, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "", "", {}},
      {"secondary device attributes", true, "a\x1b[>41;380;0cb", "ab", "", {}},
      {"a status", false, "\x1b[0n", "", "", {}},
      {"a private status", false, "\x1b[?10n", "", "", {}},
      {"a cursor position with its page", false, "\x1b[?12;5;1R", "", "", {}},
      {"a colour, ended by BEL", true, "\x1b]11;rgb:0000/0000/0000\x07x", "x", "", {}},
      {"a colour, ended by ST", false, "\x1b]10;rgb:ffff/ffff/ffff\x1b\\x", "x", "", {}},
      {"a string of the terminal's", false, "\x1bP!|7E4C4F53\x1b\\", "", "", {}},
      {"a string begun waits", false, "\x1b]11;rgb:00", "", "\x1b]11;rgb:00", {}},
      {"a string that never ends is keys",
       false,
       "\x1b]" + std::string(255, 'x') + "y",
       "\x1b]" + std::string(255, 'x') + "y",
       "",
       {}},
      {"an ESC in a string that is no terminator", false, "\x1b]0;t\x1bq", "\x1b]0;t\x1bq", "", {}},
      // What a person types stays a key.
      {"a function key", false, "\x1b[15~", "\x1b[15~", "", {}},
      {"a function key of the SS3 kind", false, "\x1bOP", "\x1bOP", "", {}},
      {"device attributes asked, not answered", false, "\x1b[c", "\x1b[c", "", {}},
      {"Alt and a key", false, "\x1bx", "\x1bx", "", {}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new input for each row, so that neither held bytes nor kept reports carry over from the
    // row before.
    CallerInput input;
    // The flag governs characters only: with false, bytes from 80 up pass one by one, while
    // reports and terminal answers are still taken out.
    input.Configure(c.utf8);
    EXPECT_EQ(Keys(input, c.typed), c.keys);
    EXPECT_EQ(input.Held(), c.released.size());
    CallerInput::Keys rest;
    // Release hands out what was waiting for a continuation that did not come, such as a lone ESC,
    // and must leave nothing held.
    input.Release(rest);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.bytes.data()), rest.count),
              c.released);
    EXPECT_EQ(input.Held(), 0u);
    std::vector<int> reports;
    for (const CursorReport& r : input.Reports()) {
      reports.push_back(r.row);
      reports.push_back(r.column);
    }
    EXPECT_EQ(reports, c.reports);
  }
}

// The two reports are the cursor before and after the test character. Only a move of exactly one
// column on the same row means UTF-8: {5, 10} and {5, 11} do, {5, 12} does not, nor does {6, 11},
// although its column is one further.
TEST(CharsetQuestion, TheAnswerJudged) {
  struct Case {
    const char* name;
    std::vector<CursorReport> reports;
    CallerCharset charset;
    // The cleanup goes back to the first reported position, blanks one column for UTF-8 or two
    // otherwise, and returns there. With no report there is no position to name, so it steps back
    // two with backspaces, writes two blanks and steps back again.
    const char* cleanup;
  };
  const Case cases[] = {
      {"no answer", {}, CallerCharset::kCp437, "\b\b  \b\b"},
      {"one answer only", {{5, 10}}, CallerCharset::kCp437, "\x1b[5;10H  \x1b[5;10H"},
      {"one column", {{5, 10}, {5, 11}}, CallerCharset::kUtf8, "\x1b[5;10H \x1b[5;10H"},
      {"two columns", {{5, 10}, {5, 12}}, CallerCharset::kCp437, "\x1b[5;10H  \x1b[5;10H"},
      {"no move", {{5, 10}, {5, 10}}, CallerCharset::kCp437, "\x1b[5;10H  \x1b[5;10H"},
      {"one column on another row",
       {{5, 10}, {6, 11}},
       CallerCharset::kCp437,
       "\x1b[5;10H  \x1b[5;10H"},
      {"the largest numbers",
       {{9999, 9998}, {9999, 9999}},
       CallerCharset::kUtf8,
       "\x1b[9999;9998H \x1b[9999;9998H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CharsetAnswer answer = JudgeCharsetAnswer(c.reports);
    EXPECT_EQ(answer.charset, c.charset);
    EXPECT_EQ(answer.cleanup(), c.cleanup);
  }
}

// The question as a terminal of each kind answers it, and what the cleanup
// leaves on that terminal's screen.
TEST(CharsetQuestion, AskedOfRealTerminals) {
  struct Case {
    const char* name;
    bool utf8;
    CallerCharset charset;
  };
  const Case cases[] = {
      {"a UTF-8 terminal", true, CallerCharset::kUtf8},
      {"a terminal of single-byte characters", false, CallerCharset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerTerminal terminal(c.utf8);
    // Writes x at column 20 and y at column 21 of row 7, then puts the cursor back on the x, so
    // that the question is drawn over known text and any extra column it touches will show.
    terminal.FeedUtf8("\x1b[7;20Hxy\x1b[7;20H");  // something the board left there
    terminal.FeedUtf8(kCharsetQuestion);
    CallerInput input;
    // The answers are read without UTF-8 for both terminals, as the caller's charset is just what
    // is being asked; the reports are recognised either way.
    input.Configure(false);
    EXPECT_EQ(Keys(input, terminal.TakeAnswers()), "") << "the answer gives no key";
    // Stops here if a report is missing, because the judgement would then be kCp437 by default and
    // the second case could pass without a real answer.
    ASSERT_EQ(input.Reports().size(), 2u);
    const CharsetAnswer answer = JudgeCharsetAnswer(input.Reports());
    EXPECT_EQ(answer.charset, c.charset);

    terminal.FeedUtf8(answer.cleanup());
    // The cursor must end where it stood before the question, so that whatever is drawn next lands
    // in its place.
    EXPECT_EQ(terminal.CursorColumn(), 20);
    EXPECT_EQ(terminal.CursorRow(), 7);
    for (int column = 20; column <= 22; ++column) {
      SCOPED_TRACE(column);
      // The UTF-8 terminal drew one character at column 20, so the y at 21 must survive. The other
      // drew two, over 20 and 21, and both are blank after the cleanup. Column 22 was blank before
      // and must still be, which shows that the cleanup does not write too far.
      EXPECT_EQ(terminal.Cell(column, 7).glyph, column == 21 && c.utf8 ? U'y' : U' ')
          << "the test character is gone and nothing else";
    }
  }
}

}  // namespace
}  // namespace dorvane
