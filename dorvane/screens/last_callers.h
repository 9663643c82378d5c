// The last-callers table, loaded from LASTCALL.BBS at start-up, and its screen.
#pragma once

#include <cstdint>

namespace dorvane {

void ClearLastCallers();
// One pass over LASTCALL.BBS; returns the number of shown calls in the whole file.
std::int32_t ReadLastCallers(std::int32_t skip);
void ShowLastCallers();

}  // namespace dorvane
