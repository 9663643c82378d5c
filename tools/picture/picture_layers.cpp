// Reading and checking the glyph layer and the colour layer of the picture and
// combining them into the 4000 bytes of the text page.
#include "tools/picture/picture_layers.h"

#include <cstdio>
#include <optional>

#include "pc/utf8.h"
#include "tools/picture/cp437_glyphs.h"

namespace picture {
namespace {

// Two text layers become one interleaved page: the glyph reader fills the even bytes of build.bin,
// the colour reader the odd ones, and a last pass checks the message rows in the result. Faults
// don't stop the work. Each step appends to the shared build.errors, so one run can report many of
// them, and cells that could not be read stay 0. Both readers also return the file line of each
// picture row, which the last pass needs to point back into the files, so it has to run after
// them.
struct SourceLine {
  int number = 0;  // 1-based line number in the file
  std::string_view text;
};

// Splits at '\n' and drops a '\r' before it, so a file saved with DOS line
// ends reads the same. A final line end does not start another line.
std::vector<SourceLine> SplitLines(std::string_view text) {
  std::vector<SourceLine> lines;
  int number = 1;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({number++, line});
    // Needed before the remove_prefix below: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Column 0 stands for the whole line and is left out: "name:3: " against "name:3:7: ".
std::string At(std::string_view name, int line, int column) {
  std::string where(name);
  where += ':' + std::to_string(line);
  if (column > 0) where += ':' + std::to_string(column);
  return where + ": ";
}

// Pads with zeros to at least `digits` and never cuts: with 4, 0x41 gives "0041" and 0x1F600 gives
// "1F600".
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

std::string Utf8(char32_t glyph) {
  char bytes[pc::kUtf8MaxBytes];
  return std::string(bytes, pc::EncodeUtf8(glyph, bytes));
}

// Offset of a cell's character byte; its attribute is the byte after. Row 1, column 2, both from
// 0, gives (80 + 2) * 2 = 164, so the attribute is at 165.
std::size_t CellOffset(int row0, int column0) {
  return (static_cast<std::size_t>(row0) * kColumns + column0) * 2;
}

// Fills the character bytes; returns the file line of each picture row.
std::vector<int> ReadGlyphs(const Layer& layer, PictureBuild& build) {
  const std::vector<SourceLine> lines = SplitLines(layer.text);
  std::vector<int> row_lines;
  if (lines.size() != kRows) {
    build.errors.push_back(At(layer.name, static_cast<int>(lines.size()), 0) + "has " +
                           std::to_string(lines.size()) + " lines, needs exactly " +
                           std::to_string(kRows));
  }
  for (const SourceLine& line : lines) {
    const int row0 = static_cast<int>(row_lines.size());
    // Surplus lines have no place in bin; the count error above already covers them.
    if (row0 >= kRows) break;
    row_lines.push_back(line.number);
    int column = 0;
    bool decodable = true;
    // The loop has no step of its own: DecodeUtf8At has to move pos past the glyph it reads.
    for (std::size_t pos = 0; pos < line.text.size();) {
      ++column;
      const std::optional<char32_t> glyph = pc::DecodeUtf8At(line.text, pos);
      if (!glyph) {
        build.errors.push_back(At(layer.name, line.number, column) + "invalid UTF-8");
        decodable = false;
        break;
      }
      const std::optional<std::uint8_t> byte = Cp437FromUnicode(*glyph);
      // A glyph outside the code page still counts as a column, so it does not also cause a false
      // length error.
      if (!byte) {
        build.errors.push_back(At(layer.name, line.number, column) + "glyph U+" + Hex(*glyph, 4) +
                               " '" + Utf8(*glyph) + "' is not in code page 437");
      } else if (column <= kColumns) {
        build.bin[CellOffset(row0, column - 1)] = *byte;
      }
    }
    // After a decoding error the count stops partway through the line and says nothing about its
    // length.
    if (decodable && column != kColumns) {
      build.errors.push_back(At(layer.name, line.number, 0) + "has " + std::to_string(column) +
                             " glyphs, needs exactly " + std::to_string(kColumns));
    }
  }
  return row_lines;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Fills the attribute bytes; returns the file line of each picture row.
std::vector<int> ReadColours(const Layer& layer, PictureBuild& build) {
  const std::vector<SourceLine> lines = SplitLines(layer.text);
  // Indexed by ASCII code. An empty slot means undefined, which keeps it apart from the valid
  // attribute 00.
  std::array<std::optional<std::uint8_t>, 128> legend{};

  // The legend may stand anywhere in the file, so it is read first.
  for (const SourceLine& line : lines) {
    if (line.text.empty() || line.text[0] != '=') continue;
    const std::string_view entry = line.text;
    // The length test comes first so that the indexing stays in bounds. "=A 1E" and "=A 1E some
    // note" pass, "=A 1E5" does not.
    const bool well_formed = entry.size() >= 5 && entry[2] == ' ' && IsHexDigit(entry[3]) &&
                             IsHexDigit(entry[4]) && (entry.size() == 5 || entry[5] == ' ');
    if (!well_formed) {
      build.errors.push_back(At(layer.name, line.number, 0) +
                             "a legend line reads '=S HH', symbol and attribute in hex");
      continue;
    }
    const char symbol = entry[1];
    // A picture row starting with '#' or '=' would be skipped as a comment or legend line, so
    // neither can be a symbol.
    if (symbol <= ' ' || symbol > '~' || symbol == '#' || symbol == '=') {
      build.errors.push_back(At(layer.name, line.number, 2) +
                             "a symbol is printable ASCII other than space, '#' and '='");
      continue;
    }
    // Both digits were checked above, so stoul cannot throw and the value is at most FF: "1E"
    // gives 30.
    const auto attribute =
        static_cast<std::uint8_t>(std::stoul(std::string(entry.substr(3, 2)), nullptr, 16));
    auto& slot = legend[static_cast<unsigned char>(symbol)];
    // The first definition stays in force.
    if (slot) {
      build.errors.push_back(At(layer.name, line.number, 2) + "symbol '" + symbol +
                             "' is already in the legend");
      continue;
    }
    // A refused attribute still defines its symbol, so that its cells do not
    // each report a missing legend entry on top.
    slot = attribute;
    if (attribute & kBlinkBit) {
      build.errors.push_back(At(layer.name, line.number, 4) + "attribute " + Hex(attribute, 2) +
                             " has the blink bit set; backgrounds are 0 to 7");
    }
  }

  // An unknown symbol is reported once, where it first stands, with its count.
  struct Unknown {
    std::size_t error = 0;  // index into build.errors
    int cells = 0;
  };
  // One entry for every byte value, as bytes from 0x80 up can stand in a row too.
  std::array<Unknown, 256> unknown{};

  std::vector<int> row_lines;
  int rows_seen = 0;
  for (const SourceLine& line : lines) {
    if (line.text.empty() || line.text[0] == '#' || line.text[0] == '=') continue;
    // Counting goes on past row 25 so that the final message can give the true total.
    const int row0 = rows_seen++;
    if (row0 >= kRows) continue;
    row_lines.push_back(line.number);
    // Counts bytes, so a multi-byte UTF-8 character counts more than once.
    if (line.text.size() != kColumns) {
      build.errors.push_back(At(layer.name, line.number, 0) + "has " +
                             std::to_string(line.text.size()) + " symbols, needs exactly " +
                             std::to_string(kColumns));
    }
    for (std::size_t i = 0; i < line.text.size() && i < kColumns; ++i) {
      const auto symbol = static_cast<unsigned char>(line.text[i]);
      const int column = static_cast<int>(i) + 1;
      // The size test guards the lookup, since legend ends at 127.
      if (symbol >= legend.size() || !legend[symbol]) {
        if (unknown[symbol].cells++ == 0) {
          // Taken before the push_back, so it is the index of the message about to be added. An
          // index stays valid when the vector reallocates.
          unknown[symbol].error = build.errors.size();
          build.errors.push_back(At(layer.name, line.number, column) +
                                 (symbol < 0x80 ? "symbol '" + std::string(1, line.text[i]) + "'"
                                                : std::string("byte ") + Hex(symbol, 2)) +
                                 " has no legend entry");
        }
        continue;
      }
      build.bin[CellOffset(row0, column - 1) + 1] = *legend[symbol];
    }
  }
  // Errors are only ever appended, so the saved indices still hold.
  for (const Unknown& u : unknown)
    if (u.cells > 1) build.errors[u.error] += " (" + std::to_string(u.cells) + " cells)";
  if (rows_seen != kRows) {
    build.errors.push_back(At(layer.name, lines.empty() ? 0 : lines.back().number, 0) + "has " +
                           std::to_string(rows_seen) + " rows of symbols, needs exactly " +
                           std::to_string(kRows));
  }
  return row_lines;
}

// One message per layer and row: the first cell that is not a yellow blank.
void CheckMessageRows(const Layer& glyphs, const std::vector<int>& glyph_lines,
                      const Layer& colours, const std::vector<int>& colour_lines,
                      PictureBuild& build) {
  for (const int row : kMessageRows) {
    const int row0 = row - 1;
    for (int column0 = 0; column0 < kColumns; ++column0) {
      // The size test keeps glyph_lines[row0] in range when the file is too short. Such a missing
      // row holds zeros, not spaces, but is reported only through the line count.
      if (build.bin[CellOffset(row0, column0)] != 0x20 && row0 < std::ssize(glyph_lines)) {
        build.errors.push_back(At(glyphs.name, glyph_lines[row0], column0 + 1) + "row " +
                               std::to_string(row) + " carries the messages and must be spaces");
        break;
      }
    }
    for (int column0 = 0; column0 < kColumns; ++column0) {
      const std::uint8_t attribute = build.bin[CellOffset(row0, column0) + 1];
      // A cell whose symbol had no legend entry is still 00 here, so in a message row it is
      // reported a second time.
      if (attribute != kMessageAttribute && row0 < std::ssize(colour_lines)) {
        build.errors.push_back(At(colours.name, colour_lines[row0], column0 + 1) + "row " +
                               std::to_string(row) + " carries the messages and must be " +
                               Hex(kMessageAttribute, 2) + ", not " + Hex(attribute, 2));
        break;
      }
    }
  }
}

}  // namespace

PictureBuild BuildPicture(const Layer& glyphs, const Layer& colours) {
  PictureBuild build;
  const std::vector<int> glyph_lines = ReadGlyphs(glyphs, build);
  const std::vector<int> colour_lines = ReadColours(colours, build);
  CheckMessageRows(glyphs, glyph_lines, colours, colour_lines, build);
  return build;
}

}  // namespace picture
