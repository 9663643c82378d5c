// The home screen: title bar, frame, the four-entry menu and its key loop.
#pragma once

#include <cstdint>

namespace dorvane {

extern std::int8_t MenuChoice;  // 0 before the first DrawMenu, then 1..4
extern std::uint8_t QuitFlag;

inline constexpr int kMenuEntryCount = 4;

void DrawTitleBar();
void DrawMainFrame();
void DrawMenu(std::int8_t step);
void RunMenu();

// The entry highlighted after a move of step (+1 down, -1 up, 0 stay) from
// choice: down from the last entry wraps to the first, up from the first to
// the last, and the first move from 0 lands on entry 1.
std::int8_t NextMenuChoice(std::int8_t choice, std::int8_t step);

// Back to the state at program start (tests).
void ResetMenu();

}  // namespace dorvane
