// The text effects, each a fixed sequence of colours and delays taken from
// the tables below and written through WriteAt.
#include "bbsad/text_effects.h"

#include <array>
#include <cstddef>
#include <span>

#include "pc/clock.h"
#include "pc/colours.h"
#include "pc/keyboard.h"
#include "pc/local_text.h"

namespace bbsad {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::size_t kMaxTextBytes = 255;

// FadeText: the fade-in, each colour for the step delay.
constexpr std::array<std::uint8_t, 4> kFadeInColours = {
    pc::kDarkGrey, pc::kLightGrey, pc::kWhite,
    pc::kWhite,  // once more: the text stays white for two step delays
};
// Then, with vanish set, the fade-out, each colour for the step delay.
constexpr std::array<std::uint8_t, 3> kFadeOutColours = {
    pc::kLightGrey,
    pc::kDarkGrey,
    pc::kBlack,
};
// Or, with vanish clear, the blink at a fixed pace whatever the step delay,
// and white at the end, with no wait.
constexpr std::array<std::uint8_t, 15> kBlinkColours = {
    pc::kDarkGrey,  pc::kLightGrey, pc::kDarkGrey,  pc::kLightGrey, pc::kDarkGrey,
    pc::kLightGrey, pc::kDarkGrey,  pc::kLightGrey, pc::kDarkGrey,  pc::kLightGrey,
    pc::kDarkGrey,  pc::kLightGrey, pc::kDarkGrey,  pc::kLightGrey, pc::kDarkGrey,
};
constexpr std::uint16_t kBlinkStepMs = 100;
constexpr std::uint8_t kBlinkEndColour = pc::kWhite;

// LetterText: the three colours each letter passes through.
using LetterColours = std::array<std::uint8_t, 3>;
constexpr LetterColours kAppearColours = {pc::kLightGrey, pc::kDarkGrey, pc::kWhite};
constexpr LetterColours kVanishColours = {pc::kDarkGrey, pc::kLightGrey, pc::kBlack};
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

// Writes the text in each colour in turn, each for delay_ms, up to an ESC.
Outcome WriteInTurn(std::span<const std::uint8_t> colours, std::uint8_t column, std::uint8_t row,
                    std::string_view text, std::uint16_t delay_ms, bool poll) {
  for (std::uint8_t colour : colours)
    if (WriteAt(column, row, colour, text, delay_ms, poll) == Outcome::kEscPressed)
      return Outcome::kEscPressed;
  return Outcome::kFinished;
}

}  // namespace

void WaitMs(std::uint16_t ms) {
  // At most 65,535,000 us: the product always fits in 32 bits.
  BiosWait(static_cast<std::uint32_t>(ms) * 1000u);
}

Outcome WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t colour, std::string_view text,
                std::uint16_t delay_ms, bool poll) {
  if (poll && pc::KeyPressed()) {
    const std::uint8_t key = pc::ReadKey();
    if (key == kEscape) return Outcome::kEscPressed;
    // An extended key: its scan code is dropped unseen, so it is never ESC.
    if (key == 0) (void)pc::ReadKey();
  }
  pc::GotoXY(column, row);
  pc::TextColor(colour);
  pc::Write(OwnCopy(text));
  WaitMs(delay_ms);
  return Outcome::kFinished;
}

Outcome FadeText(std::string_view text, std::uint8_t column, std::uint8_t row,
                 std::uint16_t step_delay_ms, bool vanish, bool poll) {
  text = OwnCopy(text);
  if (WriteInTurn(kFadeInColours, column, row, text, step_delay_ms, poll) == Outcome::kEscPressed)
    return Outcome::kEscPressed;
  if (vanish) return WriteInTurn(kFadeOutColours, column, row, text, step_delay_ms, poll);
  if (WriteInTurn(kBlinkColours, column, row, text, kBlinkStepMs, poll) == Outcome::kEscPressed)
    return Outcome::kEscPressed;
  return WriteAt(column, row, kBlinkEndColour, text, 0, poll);
}

Outcome LetterText(std::string_view text, std::uint8_t column, std::uint8_t row, bool right_to_left,
                   bool appear) {
  text = OwnCopy(text);
  const LetterColours& colours = appear ? kAppearColours : kVanishColours;
  const std::size_t length = text.size();
  for (std::size_t visit = 0; visit < length; ++visit) {
    const std::size_t k = right_to_left ? length - 1 - visit : visit;
    const auto letter_column = static_cast<std::uint8_t>(column + k);
    if (WriteInTurn(colours, letter_column, row, text.substr(k, 1), kLetterStepMs, true) ==
        Outcome::kEscPressed)
      return Outcome::kEscPressed;
  }
  return Outcome::kFinished;
}

}  // namespace bbsad
