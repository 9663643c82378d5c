// The command tail and environment lookups.
#include "pc/environment.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {
// A DOS command tail holds at most 127 bytes; a Linux one may be longer, so
// keep a generous fixed buffer and cut beyond it.
std::array<char, 4096> g_tail{};
std::size_t g_tail_length = 0;
}  // namespace

void SetCommandLine(int argc, char** argv) {
  g_tail_length = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1 && g_tail_length < g_tail.size()) g_tail[g_tail_length++] = ' ';
    for (const char* p = argv[i]; *p && g_tail_length < g_tail.size(); ++p)
      g_tail[g_tail_length++] = *p;
  }
}

std::string_view CommandTail() {
  return {g_tail.data(), g_tail_length};
}

std::string_view GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace pc
