// The text effects the intro's messages are made of: the millisecond wait,
// the positioned write that looks for ESC, the colour fade and the letter
// flicker. Columns and rows are 1-based; colours are the 16 text colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace bbsad {

// How an effect ended: it ran to its end, or one of its polling steps read
// ESC and it stopped there, without that step's write. The caller must act on
// an ESC: the intro's exit sequence begins at once.
enum class Outcome : std::uint8_t { kFinished, kEscPressed };

// Waits ms milliseconds through the BIOS wait service.
void WaitMs(std::uint16_t ms);

// With poll set, first takes one waiting key, if any: ESC returns kEscPressed
// at once, nothing written; any other key, an extended one with both its
// bytes, is dropped. Then writes text at (column, row) in colour on the
// current background and waits delay_ms.
[[nodiscard]] Outcome WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t colour,
                              std::string_view text, std::uint16_t delay_ms, bool poll);

// Shows the whole text through dark grey, light grey and white; then either
// fades it back out to black (vanish) or blinks it and leaves it white.
[[nodiscard]] Outcome FadeText(std::string_view text, std::uint8_t column, std::uint8_t row,
                               std::uint16_t step_delay_ms, bool vanish, bool poll);

// Flickers the text letter by letter, from its right end or its left end,
// lighting each letter up to white (appear) or down to black. Always polls.
[[nodiscard]] Outcome LetterText(std::string_view text, std::uint8_t column, std::uint8_t row,
                                 bool right_to_left, bool appear);

}  // namespace bbsad
