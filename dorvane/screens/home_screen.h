// The home screen: the title bar every screen opens with, the frame with its
// shadows, the four menu entries with the highlight, and the menu's state.
#pragma once

#include <array>
#include <cstdint>

namespace dorvane {

// The door's screens use rows 1 to 23; rows 24 and 25 are the local status lines.
inline constexpr std::uint8_t kLastScreenRow = 23;

inline constexpr int kMenuEntryCount = 4;

struct MenuState {
  std::int8_t MenuChoice = 0;  // 0 before the first DrawMenu, then 1..4
  std::uint8_t QuitFlag = 0;   // set by the last entry, and by ESC in the caller list
  // Rebuilt on every DrawMenu: index 1..4 is the entry's background.
  std::array<std::uint8_t, kMenuEntryCount + 1> EntryBackground{};
};
extern MenuState Menu;

void DrawTitleBar();
void DrawMainFrame();
void DrawMenu(std::int8_t step);

// The entry highlighted after a move of step (+1 down, -1 up, 0 stay) from
// choice: down from the last entry wraps to the first, up from the first to
// the last, and the first move from 0 lands on entry 1.
std::int8_t NextMenuChoice(std::int8_t choice, std::int8_t step);

// Back to the state at program start.
void ResetMenu();

}  // namespace dorvane
