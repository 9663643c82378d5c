// Writing the board's records from named fields: CONFIG.RA, USERS.BBS,
// LASTCALL.BBS and EXITINFO.BBS as the board software lays them out. Used by
// make_board for the sample board and by the tests for their fixtures; it
// states the layout on its own, apart from the door's reading of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace board {

inline constexpr std::size_t kConfigSize = 6331;
inline constexpr std::size_t kUserSize = 1016;
inline constexpr std::size_t kLastCallSize = 118;
inline constexpr std::size_t kExitInfoSize = 2363;
inline constexpr std::size_t kExitInfoUserOffset = 241;  // the caller's user record

// Widths of the texts, length byte included, as the board writes them.
inline constexpr std::size_t kNameWidth = 36;
inline constexpr std::size_t kUserLocationWidth = 26;
inline constexpr std::size_t kUserHandleWidth = 36;
inline constexpr std::size_t kCallLocationWidth = 26;
inline constexpr std::size_t kTimeWidth = 6;
// The user base path is taken as a text of up to 255 characters, so that a
// host path of any usual length fits.
inline constexpr std::size_t kLongPathWidth = 256;

// All texts are CP437 bytes.
struct UserFields {
  std::string name;
  std::string location;
  std::string handle;
  std::uint8_t flags_a = 0;
  std::uint8_t flags_b = 0;
  std::int32_t calls = 0;
  std::int32_t downloads = 0;
  std::uint16_t security = 0;
};

struct CallFields {
  std::uint8_t line = 1;
  std::string name;
  std::string handle;
  std::string location;
  std::uint16_t baud = 0;
  std::int32_t calls = 0;
  std::string log_on;
  std::string log_off;
  std::uint8_t flags = 0;
};

struct CallerFields {
  std::uint16_t baud = 0;
  UserFields user;
};

namespace detail {

inline void PutU8(std::vector<std::uint8_t>& record, std::size_t offset, std::uint8_t value) {
  record.at(offset) = value;
}
inline void PutU16(std::vector<std::uint8_t>& record, std::size_t offset, std::uint16_t value) {
  record.at(offset) = static_cast<std::uint8_t>(value);
  record.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}
inline void PutS32(std::vector<std::uint8_t>& record, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i)
    record.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}
// Length byte, then the characters; the rest of the field stays zero.
inline void PutText(std::vector<std::uint8_t>& record, std::size_t offset, std::size_t width,
                    std::string_view text) {
  if (text.size() > width - 1)
    throw std::length_error("text of " + std::to_string(text.size()) +
                            " characters for a field of " + std::to_string(width - 1));
  record.at(offset) = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    record.at(offset + 1 + i) = static_cast<std::uint8_t>(text[i]);
}

inline void PutUser(std::vector<std::uint8_t>& record, std::size_t base, const UserFields& user) {
  PutText(record, base + 0, kNameWidth, user.name);
  PutText(record, base + 36, kUserLocationWidth, user.location);
  PutText(record, base + 266, kUserHandleWidth, user.handle);
  PutU8(record, base + 434, user.flags_a);
  PutU8(record, base + 435, user.flags_b);
  PutU16(record, base + 450, user.security);
  PutS32(record, base + 456, user.calls);
  PutS32(record, base + 464, user.downloads);
}

}  // namespace detail

inline std::vector<std::uint8_t> ConfigBytes(std::string_view user_base_path) {
  std::vector<std::uint8_t> record(kConfigSize, 0);
  detail::PutText(record, 995, kLongPathWidth, user_base_path);
  return record;
}

inline std::vector<std::uint8_t> UserBytes(const UserFields& user) {
  std::vector<std::uint8_t> record(kUserSize, 0);
  detail::PutUser(record, 0, user);
  return record;
}

inline std::vector<std::uint8_t> LastCallBytes(const CallFields& call) {
  std::vector<std::uint8_t> record(kLastCallSize, 0);
  detail::PutU8(record, 0, call.line);
  detail::PutText(record, 1, kNameWidth, call.name);
  detail::PutText(record, 37, kNameWidth, call.handle);
  detail::PutText(record, 73, kCallLocationWidth, call.location);
  detail::PutU16(record, 99, call.baud);
  detail::PutS32(record, 101, call.calls);
  detail::PutText(record, 105, kTimeWidth, call.log_on);
  detail::PutText(record, 111, kTimeWidth, call.log_off);
  detail::PutU8(record, 117, call.flags);
  return record;
}

inline std::vector<std::uint8_t> ExitInfoBytes(const CallerFields& caller) {
  std::vector<std::uint8_t> record(kExitInfoSize, 0);
  detail::PutU16(record, 0, caller.baud);
  detail::PutUser(record, kExitInfoUserOffset, caller.user);
  return record;
}

// Records one after the other, as the files hold them.
template <typename Fields, typename Encode>
std::vector<std::uint8_t> RecordsBytes(const std::vector<Fields>& list, Encode encode) {
  std::vector<std::uint8_t> bytes;
  for (const Fields& fields : list) {
    const std::vector<std::uint8_t> record = encode(fields);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

}  // namespace board
