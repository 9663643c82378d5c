// Temporary: the screens arrive with their own change, which removes this file.
#include "dorvane/screens/caller_list.h"
#include "dorvane/screens/last_callers.h"
#include "dorvane/screens/top_callers.h"

namespace dorvane {
void ClearLastCallers() {}
std::int32_t ReadLastCallers(std::int32_t) { return 0; }
void ShowLastCallers() {}
void ShowTopCallers() {}
void ClearTopCallers() {}
void ShowCallerList() {}
}  // namespace dorvane
