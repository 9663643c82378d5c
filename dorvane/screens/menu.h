// The home screen: title bar, frame, the four-entry menu and its key loop.
#pragma once

#include <cstdint>

namespace dorvane {

extern std::int8_t MenuChoice;  // 0 before the first DrawMenu, then 1..4
extern std::uint8_t QuitFlag;

void DrawTitleBar();
void DrawMainFrame();
void DrawMenu(std::int8_t step);
void RunMenu();

}  // namespace dorvane
