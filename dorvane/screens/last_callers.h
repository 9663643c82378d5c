// The last-callers table, loaded from LASTCALL.BBS at start-up, and its screen.
#pragma once

#include <array>
#include <cstdint>

#include "dorvane/text.h"

namespace dorvane {

struct LastCallRecord;
struct LastCallTest;

struct LastCallerSlot {
  ShortText<23> LogOn;
  ShortText<23> LogOff;
  ShortText<23> ShownName;
  ShortText<23> Location;
  std::int32_t Calls = 0;
  std::uint8_t Line = 0;
  std::uint16_t Baud = 0;
};

// Slot 1 (index 0) holds the oldest call shown; filled from the top without gaps.
inline constexpr int kLastCallerSlots = 15;
extern std::array<LastCallerSlot, kLastCallerSlots> LastCallersTable;

void ClearLastCallers();
// A call is shown when it did not end before it began (the log-off text is
// not lower than the log-on text), had a line rate and is not marked hidden.
bool IsShownCall(const LastCallRecord& record);
// The same test on the four fields where they lie in a record.
bool IsShownCall(const LastCallTest& call);
// One pass over LASTCALL.BBS: stores shown calls skip + 1 .. skip + 15 into
// slots 1 .. 15 and returns the number of shown calls in the whole file.
std::int32_t ReadLastCallers(std::int32_t skip);
void ShowLastCallers();

}  // namespace dorvane
