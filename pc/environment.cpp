// The command tail and environment lookups.
#include "pc/environment.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {
// A DOS command tail holds at most 127 bytes; a Linux one may be longer, so
// keep a generous fixed buffer and cut beyond it.
struct CommandTailState {
  std::array<char, 4096> bytes{};
  std::size_t length = 0;
};
CommandTailState g_tail;
}  // namespace

void SetCommandLine(int argc, char** argv) {
  g_tail.length = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1 && g_tail.length < g_tail.bytes.size()) g_tail.bytes[g_tail.length++] = ' ';
    for (const char* p = argv[i]; *p && g_tail.length < g_tail.bytes.size(); ++p)
      g_tail.bytes[g_tail.length++] = *p;
  }
}

void ResetCommandLine() {
  g_tail = CommandTailState{};
}

std::string_view CommandTail() {
  return {g_tail.bytes.data(), g_tail.length};
}

std::string_view GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace pc
