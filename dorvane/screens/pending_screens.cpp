// Temporary: the screens arrive with their own change, which removes this file.
#include "dorvane/screens/farewell.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/menu.h"

namespace dorvane {
std::int8_t MenuChoice = 0;
std::uint8_t QuitFlag = 0;
Text MarqueeText;
std::uint8_t MarqueeOuterColor = 0;
std::uint8_t MarqueeInnerColor = 0;
std::uint8_t MarqueeCenterColor = 0;
void ClearLastCallers() {}
std::int32_t ReadLastCallers(std::int32_t) { return 0; }
void ShowLastCallers() {}
void DrawTitleBar() {}
void DrawMainFrame() {}
void DrawMenu(std::int8_t) {}
void RunMenu() {}
void FarewellMarquee(std::uint16_t, std::uint16_t, std::uint16_t) {}
void MarqueeStep(std::uint16_t, std::uint16_t, std::uint16_t, int) {}
}  // namespace dorvane
