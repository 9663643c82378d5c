// The door's own settings beside the caller's line: the language of its
// screens and messages (DORVANE_LANGUAGE) and the way the caller came in,
// for the session log (DORVANE_VIA), checked at start-up as the line's
// settings are.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorvane {

// de (also when empty: unset) or en, in any case; false, after one line on
// standard error, for anything else.
inline constexpr std::string_view kLanguageForms = "de or en";
bool SetUpLanguage(std::string_view value);

// A word for the session log's via= field ("ssh", "telnet", "web", ...):
// 1 to 16 letters, digits, '-' or '_', kept as it is; empty (unset) for no
// field. False, after one line on standard error, for anything else.
inline constexpr std::size_t kViaMostBytes = 16;
bool SetUpVia(std::string_view value);

}  // namespace dorvane
