// The farewell marquee: every sub-step sets its colour, waits, places the
// cursor and sends one letter, even when the colour has not changed.
#include "dorvane/screens/farewell.h"

#include "dorvane/term/output.h"
#include "pc/clock.h"
#include "pc/colours.h"

namespace dorvane {

MarqueeValues Marquee;

namespace {

constexpr std::uint8_t kEdgeColour = pc::kDarkGrey;
constexpr std::uint8_t kBlankColour = pc::kBlack;  // black on black hides the letter

struct SubStep {
  int offset;  // letter p = i + offset
  enum class Colour { kEdge, kOuter, kInner, kCenter, kBlank } colour;
};

// The eight sub-steps of one step, in order.
constexpr SubStep kSubSteps[] = {
    {-2, SubStep::Colour::kEdge},  {-1, SubStep::Colour::kOuter}, {0, SubStep::Colour::kInner},
    {1, SubStep::Colour::kCenter}, {2, SubStep::Colour::kInner},  {3, SubStep::Colour::kOuter},
    {4, SubStep::Colour::kEdge},   {-2, SubStep::Colour::kBlank},
};

std::uint8_t ColourOf(SubStep::Colour colour) {
  switch (colour) {
    case SubStep::Colour::kEdge:
      return kEdgeColour;
    case SubStep::Colour::kOuter:
      return Marquee.MarqueeOuterColor;
    case SubStep::Colour::kInner:
      return Marquee.MarqueeInnerColor;
    case SubStep::Colour::kCenter:
      return Marquee.MarqueeCenterColor;
    case SubStep::Colour::kBlank:
      return kBlankColour;
  }
  return kBlankColour;
}

}  // namespace

void MarqueeStep(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row, int i) {
  for (const SubStep& sub : kSubSteps) {
    const int p = i + sub.offset;  // 1-based letter number
    AnsiColor(ColourOf(sub.colour), pc::kBlack);
    pc::WaitMs(delay_ms);
    AnsiGotoXY(static_cast<std::uint8_t>(base_column + p), static_cast<std::uint8_t>(row));
    const char letter = Marquee.MarqueeText[static_cast<std::size_t>(p - 1)];
    SendStr(std::string_view(&letter, 1));
  }
}

void FarewellMarquee(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row) {
  const int length = static_cast<int>(Marquee.MarqueeText.size());
  for (int i = 3; i <= length - 5; ++i) MarqueeStep(delay_ms, base_column, row, i);
}

void ResetFarewell() {
  Marquee = MarqueeValues{};
}

}  // namespace dorvane
