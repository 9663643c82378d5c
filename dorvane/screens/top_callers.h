// The top-callers ranking: the 15 listed users with the most calls, rebuilt
// from USERS.BBS in one pass each time the screen is shown.
#pragma once

#include <array>
#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

struct TopCallerSlot {
  std::int32_t Calls = 0;
  ShortText<35> ShownName;
  ShortText<35> Location;
};

// Slot 1 (index 0) holds the first place; Calls never rises from slot to slot.
inline constexpr int kTopCallerSlots = 15;
extern std::array<TopCallerSlot, kTopCallerSlots> TopCallersTable;

// Tries to place the user in the UsersRecord buffer at slot k (1..15): true
// when it did not (the scan tries slot k + 1), false when it did.
bool InsertTopCaller(int k);
// Empties the table and places every listed user of USERS.BBS.
void ScanTopCallers();
void ShowTopCallers();

// Empties all slots (also the state at program start).
void ClearTopCallers();

}  // namespace dorvane
