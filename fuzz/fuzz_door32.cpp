// DOOR32.SYS's parser on any text: it names a line or the line at fault, a
// line it names has a descriptor exactly when it has a caller, and the
// caller's names fit their fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorvane/term/door32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorvane::LineConfig config;
  dorvane::DropFileCaller caller;
  const dorvane::Door32Problem problem = dorvane::ParseDoor32(
      std::string_view(reinterpret_cast<const char*>(data), size), &config, &caller);
  if (problem.what != nullptr) {
    if (problem.line < 1 || problem.line > 11) __builtin_trap();
    return 0;
  }
  const bool has_caller = config.kind != dorvane::LineKind::kNone;
  if (has_caller != (config.fd >= 0)) __builtin_trap();
  if (!caller.present || caller.Name.size() > 35 || caller.Handle.size() > 35) __builtin_trap();
  return 0;
}
