// The door's own settings beside the caller's line: the language of its
// screens and messages (DORVANE_LANGUAGE), checked at start-up as the
// line's settings are.
#pragma once

#include <string_view>

namespace dorvane {

// de (also when empty: unset) or en, in any case; false, after one line on
// standard error, for anything else.
inline constexpr std::string_view kLanguageForms = "de or en";
bool SetUpLanguage(std::string_view value);

}  // namespace dorvane
