// A CP437 literal of the programs' own ("..."_cp437) as a std::string. Built
// through a call: clang 14 crashes when a std::string is constructed straight
// from such a literal.
#pragma once

#include <string>
#include <string_view>

#include "pc/cp437.h"

namespace testing_support {

inline std::string Cp437String(std::string_view cp437) {
  return std::string(cp437);
}

}  // namespace testing_support
