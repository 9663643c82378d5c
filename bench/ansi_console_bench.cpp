// How fast the ANSI console interprets a screen of door output, against the
// plain copy of the same number of bytes into the text page.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/ansi_console.h"
#include "pc/text_screen.h"

namespace {

// A screen like the door's lists: a colour and a position before every field.
std::string ListScreen() {
  std::string bytes;
  for (int row = 1; row <= 23; ++row) {
    for (int field = 0; field < 7; ++field) {
      bytes += "\x1b[0;1;3" + std::to_string(field) + ";40m";
      bytes += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + field * 11) + "H";
      bytes += "Field" + std::to_string(field) + "xx";
    }
  }
  return bytes;
}

template <typename F>
double SecondsFor(int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string screen = ListScreen();
  constexpr int kRounds = 20000;
  volatile unsigned char sink = 0;

  const double copy = SecondsFor(kRounds, [&] {
    std::memcpy(pc::Screen().page.data(), screen.data(), std::min(screen.size(), pc::kPageBytes));
    sink = sink + pc::Screen().page[7];
  });
  const double console = SecondsFor(kRounds, [&] { pc::ConOut().Write(screen); });

  std::printf("screen of %zu bytes, %d rounds\n", screen.size(), kRounds);
  std::printf("plain copy     %8.3f ms  (reference 1.00)\n", copy * 1000);
  std::printf("ANSI console   %8.3f ms  (%.1fx the copy, %.1f MB/s)\n", console * 1000,
              console / copy, static_cast<double>(screen.size()) * kRounds / console / 1e6);
  return 0;
}
