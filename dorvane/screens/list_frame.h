// What the three list screens share: a list's layout made from its table of
// columns (the separators, the header row in both languages, where each
// field goes); the frame of a header row, rules, 15 body rows and two footer
// rows; the placing of a field; and how a list opens and is left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dorvane/run.h"
#include "dorvane/screens/texts.h"
#include "dorvane/text.h"

namespace dorvane {

// The first and last rows of the list body: one row per slot or listed user.
inline constexpr std::uint8_t kFirstListRow = 5;
inline constexpr std::uint8_t kListRows = 15;
// The footer row that holds the prompts.
inline constexpr std::uint8_t kPromptRow = 22;

// Where and in which colour (on black) a field of a list row is drawn.
struct FieldPlace {
  std::uint8_t column;
  std::uint8_t colour;
};

// One column of a list, from one separator to the next: its width between
// them, where in it its field begins (0: right after the separator) and in
// which colour, and its heading on row 3 in each language, written with the
// blanks that go before it (blanks after it fill the width).
struct ListColumn {
  std::uint8_t width;
  std::uint8_t indent;
  std::uint8_t colour;
  std::string_view german;
  std::string_view english;
};

inline constexpr std::size_t kMaxListColumns = 8;
inline constexpr std::size_t kMaxListWidth = 80;

// A list's layout, made from its columns at compile time: the separators
// stand before the first column, between every two and after the last, so
// that a column's width is the one number that moves the columns after it.
class ListLayout {
 public:
  consteval explicit ListLayout(std::span<const ListColumn> columns) : count_(columns.size()) {
    Check(count_ >= 1 && count_ <= kMaxListColumns);
    std::size_t at = 1;
    separators_[0] = 1;
    for (std::size_t i = 0; i < count_; ++i) {
      const ListColumn& c = columns[i];
      Check(c.german.size() <= c.width && c.english.size() <= c.width);  // a heading fits
      Check(c.indent < c.width);
      places_[i] = {static_cast<std::uint8_t>(at + 1 + c.indent), c.colour};
      german_[at - 1] = english_[at - 1] = texts::kVertical;
      Heading(german_, at, c.width, c.german);
      Heading(english_, at, c.width, c.english);
      at += c.width + 1u;
      Check(at <= kMaxListWidth);  // the line fits the screen
      separators_[i + 1] = static_cast<std::uint8_t>(at);
    }
    german_[at - 1] = english_[at - 1] = texts::kVertical;
  }

  // The separators' 1-based columns; the last one ends the line.
  constexpr std::span<const std::uint8_t> Separators() const {
    return std::span(separators_).first(count_ + 1);
  }
  constexpr std::size_t Width() const { return separators_[count_]; }
  // Row 3 as it stands, in the language of the run.
  std::string_view Header() const;
  constexpr std::string_view Header(ScreenLanguage language) const {
    const auto& line = language == ScreenLanguage::kEnglish ? english_ : german_;
    return {line.data(), Width()};
  }
  constexpr FieldPlace Place(std::size_t column) const { return places_[column]; }

 private:
  // A layout that cannot be stops the build: a call of this is no constant.
  static void Fails() {}
  static consteval void Check(bool holds) {
    if (!holds) Fails();
  }
  static consteval void Heading(std::array<char, kMaxListWidth>& line, std::size_t separator,
                                std::size_t width, std::string_view heading) {
    for (std::size_t i = 0; i < width; ++i)
      line[separator + i] = i < heading.size() ? heading[i] : ' ';
  }

  std::size_t count_;
  std::array<std::uint8_t, kMaxListColumns + 1> separators_{};
  std::array<FieldPlace, kMaxListColumns> places_{};
  std::array<char, kMaxListWidth> german_{};
  std::array<char, kMaxListWidth> english_{};
};

// A field as a cursor placement, then its colour, then its text (the top
// callers and the caller list)...
void DrawFieldPlaceFirst(const FieldPlace& place, std::uint8_t row, std::string_view text);
// ... or as its colour first, then the placement and the text (the last callers).
void DrawFieldColourFirst(const FieldPlace& place, std::uint8_t row, std::string_view text);

// One line of the frame: `separator` at the separator columns, `fill` between.
Text FrameLine(std::span<const std::uint8_t> separators, char separator, char fill);
// Rows 3 to 22 at column 1, each as one cursor placement and one text, in
// the colour that is current.
void DrawListFrame(const ListLayout& layout);

// A list screen begins: rows 1 to 23 cleared in light grey on black, the
// title bar, and the frame.
void OpenListScreen(const ListLayout& layout);
// ">drücke irgendeine Taste<" on the prompt row, in the colour that is current.
void DrawPressAnyKey();
// A list screen ends: the home screen again, with the highlight where it was.
void ReturnToHomeScreen();

}  // namespace dorvane
