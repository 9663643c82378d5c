// The text effects, each a fixed sequence of colours and delays taken from
// the tables below and written through WriteAt.
#include "bbsad/text_effects.h"

#include <array>
#include <cstddef>

#include "bbsad/intro.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"

namespace bbsad {

namespace {

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kDarkGrey = 8;
constexpr std::uint8_t kWhite = 15;

constexpr std::uint8_t kEscape = 27;
constexpr std::size_t kMaxTextBytes = 255;

// FadeText: the fade-in, each colour for the step delay.
constexpr std::array<std::uint8_t, 4> kFadeInColours = {
    kDarkGrey, kLightGrey, kWhite,
    kWhite,  // once more: the text stays white for two step delays
};
// Then, with vanish set, the fade-out, each colour for the step delay.
constexpr std::array<std::uint8_t, 3> kFadeOutColours = {
    kLightGrey,
    kDarkGrey,
    kBlack,
};
// Or, with vanish clear, the blink at a fixed pace whatever the step delay,
// and white at the end, with no wait.
constexpr std::array<std::uint8_t, 15> kBlinkColours = {
    kDarkGrey, kLightGrey, kDarkGrey, kLightGrey, kDarkGrey, kLightGrey, kDarkGrey, kLightGrey,
    kDarkGrey, kLightGrey, kDarkGrey, kLightGrey, kDarkGrey, kLightGrey, kDarkGrey,
};
constexpr std::uint16_t kBlinkStepMs = 100;
constexpr std::uint8_t kBlinkEndColour = kWhite;

// LetterText: the three colours each letter passes through.
using LetterColours = std::array<std::uint8_t, 3>;
constexpr LetterColours kAppearColours = {kLightGrey, kDarkGrey, kWhite};
constexpr LetterColours kVanishColours = {kDarkGrey, kLightGrey, kBlack};
constexpr std::uint16_t kLetterStepMs = 50;

// The BIOS wait service, INT 15h function 86h: microseconds in CX:DX. Its
// grain here is the clock's millisecond; a refused wait would just not
// happen, and the intro never looks at that.
void BiosWait(std::uint32_t microseconds) {
  pc::WaitMs(microseconds / 1000);
}

std::string_view OwnCopy(std::string_view text) {
  return text.substr(0, kMaxTextBytes);
}

}  // namespace

void WaitMs(std::uint16_t ms) {
  // At most 65,535,000 us: the product always fits in 32 bits.
  BiosWait(static_cast<std::uint32_t>(ms) * 1000u);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t colour, std::string_view text,
             std::uint16_t delay_ms, bool poll) {
  if (poll && pc::KeyPressed()) {
    const std::uint8_t key = pc::ReadKey();
    if (key == kEscape) ExitIntro();
    // An extended key: its scan code is dropped unseen, so it is never ESC.
    if (key == 0) (void)pc::ReadKey();
  }
  pc::GotoXY(column, row);
  pc::TextColor(colour);
  pc::Write(OwnCopy(text));
  WaitMs(delay_ms);
}

void FadeText(std::string_view text, std::uint8_t column, std::uint8_t row,
              std::uint16_t step_delay_ms, bool vanish, bool poll) {
  text = OwnCopy(text);
  for (std::uint8_t colour : kFadeInColours)
    WriteAt(column, row, colour, text, step_delay_ms, poll);
  if (vanish) {
    for (std::uint8_t colour : kFadeOutColours)
      WriteAt(column, row, colour, text, step_delay_ms, poll);
    return;
  }
  for (std::uint8_t colour : kBlinkColours) WriteAt(column, row, colour, text, kBlinkStepMs, poll);
  WriteAt(column, row, kBlinkEndColour, text, 0, poll);
}

void LetterText(std::string_view text, std::uint8_t column, std::uint8_t row, bool right_to_left,
                bool appear) {
  text = OwnCopy(text);
  const LetterColours& colours = appear ? kAppearColours : kVanishColours;
  const std::size_t length = text.size();
  for (std::size_t visit = 0; visit < length; ++visit) {
    const std::size_t k = right_to_left ? length - 1 - visit : visit;
    const auto letter_column = static_cast<std::uint8_t>(column + k);
    for (std::uint8_t colour : colours)
      WriteAt(letter_column, row, colour, text.substr(k, 1), kLetterStepMs, true);
  }
}

}  // namespace bbsad
