// make_picture: builds the intro's 80x25 picture (.BIN, 4000 bytes) from its
// glyph layer and its colour layer, checking both.
//   make_picture <picture.txt> <picture.colors> <output.bin>
//
// Glyph layer: UTF-8, exactly 25 lines of exactly 80 characters, each one the
// Unicode form of a code page 437 glyph (█ ▓ ▒ ░ ▀ ▄ ═ ╔ ...; see cp437_glyphs.h).
// Nothing else is in the file, so it can be looked at as it stands.
//
// Colour layer: ASCII, one symbol per cell, cell for cell over the glyph layer.
//   # text            a comment line
//   =S HH text        legend: symbol S stands for attribute HH, two hex digits
//                     as the byte lies in video memory: background 0-7 in the
//                     high digit, foreground 0-F in the low one (1F is white on
//                     blue). A high digit of 8 or more would blink: refused.
//   (anything else)   one picture row of exactly 80 symbols; 25 such rows.
// Empty lines are skipped. A symbol is any printable ASCII character other
// than space, '#' and '='; every symbol in a row needs a legend entry.
//
// Rows 23 and 24 must stay blank: 80 spaces, attribute 0E. Every fault is
// reported as file:line:column and the exit code is 1; no output is written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tools/picture/picture_layers.h"

namespace {

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_picture <picture.txt> <picture.colors> <output.bin>\n");
    return 2;
  }
  const std::optional<std::string> glyph_text = ReadFile(argv[1]);
  const std::optional<std::string> colour_text = ReadFile(argv[2]);
  for (int i = 1; i <= 2; ++i) {
    if (!(i == 1 ? glyph_text : colour_text)) {
      std::fprintf(stderr, "make_picture: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  const std::string glyph_name = BaseName(argv[1]);
  const std::string colour_name = BaseName(argv[2]);
  const picture::PictureBuild build =
      picture::BuildPicture({glyph_name, *glyph_text}, {colour_name, *colour_text});
  if (!build.errors.empty()) {
    for (const std::string& error : build.errors) std::fprintf(stderr, "%s\n", error.c_str());
    std::fprintf(stderr, "make_picture: %zu error(s), %s not written\n", build.errors.size(),
                 argv[3]);
    return 1;
  }

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(build.bin.data()),
            static_cast<std::streamsize>(build.bin.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_picture: cannot write %s\n", argv[3]);
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
