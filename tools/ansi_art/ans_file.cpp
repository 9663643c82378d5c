// The .ANS writer: colour sequences from PC attributes, and the SAUCE record.
#include "tools/ansi_art/ans_file.h"

#include <algorithm>

#include "pc/colours.h"

namespace ansi_art {

namespace {

constexpr std::uint8_t kBlankOnBlack = 0x00;

bool IsBlank(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// ESC [ 0 (; 1 for a bright foreground) (; 5 for blink) ; 3x ; 4y m: every
// sequence starts from the reset, so none depends on the one before.
std::string ColourSequence(std::uint8_t attr) {
  std::string sgr = "\x1b[0";
  if (attr & pc::kBright) sgr += ";1";
  if (attr & pc::kBlinkBit) sgr += ";5";
  sgr += ";3" + std::to_string(pc::kPcAnsiColourSwap[attr & 0x07]);
  sgr += ";4" + std::to_string(pc::kPcAnsiColourSwap[(attr >> 4) & 0x07]) + "m";
  return sgr;
}

void PutField(std::span<std::uint8_t> field, std::string_view text) {
  std::fill(field.begin(), field.end(), static_cast<std::uint8_t>(' '));
  const std::size_t n = std::min(field.size(), text.size());
  std::copy_n(text.begin(), n, field.begin());
}

void PutWord(std::span<std::uint8_t> field, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kSauceRecordSize> SauceRecord(const SauceInfo& info,
                                                       std::uint32_t data_size) {
  std::array<std::uint8_t, kSauceRecordSize> record{};
  const std::span<std::uint8_t> r(record);
  PutField(r.subspan(0, 5), "SAUCE");
  PutField(r.subspan(5, 2), "00");
  PutField(r.subspan(7, 35), info.title);
  PutField(r.subspan(42, 20), info.author);
  PutField(r.subspan(62, 20), info.group);
  PutField(r.subspan(82, 8), info.date);
  PutWord(r.subspan(90, 4), data_size, 4);
  r[94] = 1;  // data type: character
  r[95] = 1;  // file type: ANSi
  PutWord(r.subspan(96, 2), kColumns, 2);
  PutWord(r.subspan(98, 2), kRows, 2);
  // TInfo3, TInfo4, comment lines and flags 0 (blink as blink, legacy
  // spacing); the font, NUL-padded, is the PC's own.
  const std::string_view font = "IBM VGA";
  std::copy(font.begin(), font.end(), r.begin() + 106);
  return record;
}

std::string AnsFromPage(std::span<const std::uint8_t, kPageBytes> page, const SauceInfo& info) {
  std::string ans = "\x1b[0m\x1b[2J";
  for (int row = 0; row < kRows; ++row) {
    const std::uint8_t* cells = page.data() + 2 * kColumns * row;
    // Trailing blanks on black are left to the cleared screen.
    int length = kColumns;
    while (length > 0 && IsBlank(cells[2 * (length - 1)]) &&
           (cells[2 * (length - 1) + 1] & 0x70) == kBlankOnBlack)
      --length;
    if (length == 0) continue;
    ans += "\x1b[" + std::to_string(row + 1) + ";1H";
    // After the clear and each position the pen is unknown to a viewer that
    // drops sequences it does not know; restate it at the start of a row.
    int pen = -1;
    for (int column = 0; column < length; ++column) {
      const std::uint8_t ch = cells[2 * column];
      const std::uint8_t attr = cells[2 * column + 1];
      // A blank shows only its background (and blink does nothing to it).
      const bool same = pen >= 0 && (IsBlank(ch) ? ((pen ^ attr) & 0x70) == 0 : pen == attr);
      if (!same) {
        ans += ColourSequence(attr);
        pen = attr;
      }
      ans += static_cast<char>(IsBlank(ch) ? ' ' : ch);
    }
  }
  ans += "\x1b[0m";
  const auto data_size = static_cast<std::uint32_t>(ans.size());
  ans += '\x1a';
  const auto record = SauceRecord(info, data_size);
  ans.append(reinterpret_cast<const char*>(record.data()), record.size());
  return ans;
}

}  // namespace ansi_art
