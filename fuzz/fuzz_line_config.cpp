// DORVANE_LINE's parser on any value: it accepts a form or names the fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorvane/term/line_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorvane::LineConfig config;
  const char* problem = dorvane::ParseLineConfig(
      std::string_view(reinterpret_cast<const char*>(data), size), &config);
  if (problem == nullptr &&
      (config.kind == dorvane::LineKind::kTcp || config.kind == dorvane::LineKind::kListen) &&
      config.port == 0)
    __builtin_trap();  // an accepted address always has a port
  return 0;
}
