// The door's command line: the split on low bytes, StrToInt of each
// argument, the real-names switch and the RA directory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorvane/door.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const dorvane::CommandLine line = dorvane::SplitCommandLine(text);
  for (const dorvane::Text& arg : line.args) (void)dorvane::StrToInt(arg);
  (void)dorvane::StrToInt(text);
  (void)dorvane::RealNamesRequested(line);
  if (dorvane::RaDirFrom(text).size() > 255) __builtin_trap();
  return 0;
}
