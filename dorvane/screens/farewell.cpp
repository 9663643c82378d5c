// The farewell marquee: every sub-step sets its colour, waits, places the
// cursor and sends one letter, even when the colour has not changed.
#include "dorvane/screens/farewell.h"

#include "dorvane/term/output.h"
#include "pc/clock.h"

namespace dorvane {

Text MarqueeText;
std::uint8_t MarqueeOuterColor = 0;
std::uint8_t MarqueeInnerColor = 0;
std::uint8_t MarqueeCenterColor = 0;

namespace {

constexpr std::uint8_t kEdgeColour = 8;   // dark grey
constexpr std::uint8_t kBlankColour = 0;  // black on black hides the letter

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
      return MarqueeOuterColor;
    case SubStep::Colour::kInner:
      return MarqueeInnerColor;
    case SubStep::Colour::kCenter:
      return MarqueeCenterColor;
    case SubStep::Colour::kBlank:
      return kBlankColour;
  }
  return kBlankColour;
}

}  // namespace

void MarqueeStep(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row, int i) {
  for (const SubStep& sub : kSubSteps) {
    const int p = i + sub.offset;  // 1-based letter number
    AnsiColor(ColourOf(sub.colour), 0);
    pc::WaitMs(delay_ms);
    AnsiGotoXY(static_cast<std::uint8_t>(base_column + p), static_cast<std::uint8_t>(row));
    const char letter = MarqueeText[static_cast<std::size_t>(p - 1)];
    SendStr(std::string_view(&letter, 1));
  }
}

void FarewellMarquee(std::uint16_t delay_ms, std::uint16_t base_column, std::uint16_t row) {
  const int length = static_cast<int>(MarqueeText.size());
  for (int i = 3; i <= length - 5; ++i) MarqueeStep(delay_ms, base_column, row, i);
}

void ResetFarewell() {
  MarqueeText.Clear();
  MarqueeOuterColor = 0;
  MarqueeInnerColor = 0;
  MarqueeCenterColor = 0;
}

}  // namespace dorvane
