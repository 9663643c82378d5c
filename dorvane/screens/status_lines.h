// The local status lines: who is on line, from EXITINFO.BBS, on rows 24 and
// 25 of the local screen only.
#pragma once

#include <string_view>

namespace dorvane {

// True when a file of that path can be opened (the stop on errors switched off).
bool FileExists(std::string_view path);
// Checks RA (ends the door when it is not set) and writes the two lines.
void ShowStatusLines();
// Forgets the caller's values, as at program start.
void ResetStatusLines();

}  // namespace dorvane
