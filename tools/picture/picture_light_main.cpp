// picture_light: how bright each letter of a logo looks on each of its rows, measured from the
// page's cells (see picture_light.h), so that a stripe across some letters or a dark patch on
// one of them shows as a number beside the others'.
//   picture_light <page.bin> <first row> <last row> <name>:<first column>-<last column> ...
//                 [--shadow N]
// Rows and columns are 1-based. The drop shadow's colour (1, blue, unless told) and black are
// not counted as the letter's light. For each row it prints every letter's light and the
// spread between the brightest and the darkest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/picture/picture_light.h"

namespace {

struct Stretch {
  std::string name;
  int first;
  int last;
};

std::optional<Stretch> ParseStretch(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::size_t dash = text.find('-', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || colon == 0 || dash == std::string::npos) return std::nullopt;
  Stretch s{text.substr(0, colon), std::atoi(text.c_str() + colon + 1),
            std::atoi(text.c_str() + dash + 1)};
  if (s.first < 1 || s.last > 80 || s.first > s.last) return std::nullopt;
  return s;
}

int Usage() {
  std::fprintf(stderr,
               "usage: picture_light <page.bin> <first row> <last row> "
               "<name>:<first column>-<last column> ... [--shadow N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const int first_row = std::atoi(argv[2]);
  const int last_row = std::atoi(argv[3]);
  if (first_row < 1 || last_row > 25 || first_row > last_row) return Usage();
  int shadow = 1;
  std::vector<Stretch> stretches;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--shadow" && i + 1 < argc) {
      shadow = std::atoi(argv[++i]);
      if (shadow < 0 || shadow > 15) return Usage();
      continue;
    }
    const std::optional<Stretch> s = ParseStretch(arg);
    if (!s) {
      std::fprintf(stderr, "picture_light: '%s' is not name:first-last (columns 1-80)\n",
                   arg.c_str());
      return 2;
    }
    stretches.push_back(*s);
  }
  if (stretches.empty()) return Usage();

  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (bytes.size() != 4000) {
    std::fprintf(stderr, "picture_light: %s is not a page of 4000 bytes\n", argv[1]);
    return 1;
  }
  const std::span<const std::uint8_t, 4000> page(bytes.data(), 4000);

  std::printf("# mean luma (0-255) of the lit pixels, black and colour %d left out\n", shadow);
  std::printf("row");
  for (const Stretch& s : stretches) std::printf(" %5s", s.name.c_str());
  std::printf(" | spread\n");
  for (int row = first_row; row <= last_row; ++row) {
    std::printf("%3d", row);
    double brightest = 0.0, darkest = 255.0;
    bool any = false;
    for (const Stretch& s : stretches) {
      const std::optional<double> light = picture::RowLight(page, row, s.first, s.last, shadow);
      if (!light) {
        std::printf(" %5s", "-");
        continue;
      }
      std::printf(" %5.0f", *light);
      brightest = std::max(brightest, *light);
      darkest = std::min(darkest, *light);
      any = true;
    }
    if (any) std::printf(" | %6.0f", brightest - darkest);
    std::printf("\n");
  }
  return 0;
}
