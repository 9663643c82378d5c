// The .ANS form of a text page: CP437 text with ANSI colour sequences, as a
// BBS shows it to its callers, ended by a SAUCE record that names the work.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ansi_art {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kPageBytes = 2 * kColumns * kRows;

// What the SAUCE record says of the work; longer texts are cut to the field.
struct SauceInfo {
  std::string_view title;   // 35 characters
  std::string_view author;  // 20
  std::string_view group;   // 20
  std::string_view date;    // CCYYMMDD
};

inline constexpr std::size_t kSauceRecordSize = 128;

// The page (character, attribute, row by row) as ANSI: the screen cleared,
// each row placed with a cursor position and written up to its last cell
// that is not a blank on black, a colour sequence wherever the colour that
// shows changes; then the attributes reset, an end-of-file byte (1Ah) and
// the SAUCE record of a character file of ANSI type, 80 columns by 25 rows.
std::string AnsFromPage(std::span<const std::uint8_t, kPageBytes> page, const SauceInfo& info);

// The 128-byte SAUCE record for ANSI text of data_size bytes, 80 x 25.
std::array<std::uint8_t, kSauceRecordSize> SauceRecord(const SauceInfo& info,
                                                       std::uint32_t data_size);

}  // namespace ansi_art
