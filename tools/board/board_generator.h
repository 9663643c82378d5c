// Generated boards for the benchmarks: the user and call of any index made up
// from small name lists by a fixed hash, so a board of a million users is the
// same on every machine and needs no description file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/board/board_records.h"

namespace board {

namespace detail {

// SplitMix64: every index gets its own well-mixed number.
constexpr std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Names and places in CP437, German letters included.
constexpr std::array<std::string_view, 16> kFirstNames = {"J\x81rgen",
                                                          "Katrin",
                                                          "Bj\x94rn",
                                                          "S\x94ren",
                                                          "Andreas",
                                                          "Ingrid",
                                                          "Marco",
                                                          "Dagmar",
                                                          "G\x81nther",
                                                          "Ulrike",
                                                          "Stefan",
                                                          "Claudia",
                                                          "R\x81"
                                                          "diger",
                                                          "Sabine",
                                                          "Lukas",
                                                          "Mia"};
constexpr std::array<std::string_view, 16> kLastNames = {"M\x81ller",
                                                         "Sch\x84"
                                                         "fer",
                                                         "Gro\xE1mann",
                                                         "Wei\xE1",
                                                         "H\x94"
                                                         "fler",
                                                         "B\x84umer",
                                                         "Rossi",
                                                         "V\x94lz",
                                                         "\x99lschl\x84ger",
                                                         "J\x84ger",
                                                         "Br\x81"
                                                         "ckner",
                                                         "Nu\xE1"
                                                         "baum",
                                                         "Bl\x94mer",
                                                         "Kr\x84mer",
                                                         "Pr\x94ll",
                                                         "Schr\x94"
                                                         "der"};
constexpr std::array<std::string_view, 12> kPlaces = {
    "Hamburg", "K\x94ln",     "M\x81nchen", "D\x81sseldorf", "Z\x81rich", "Bremen",
    "Wien",    "W\x81rzburg", "Stuttgart",  "L\x81neburg",   "Chemnitz",  "N\x81rnberg"};
constexpr std::array<std::uint16_t, 6> kBauds = {2400, 9600, 14400, 19200, 28800, 38400};

std::string Time(std::uint64_t minutes) {
  const auto hh = static_cast<unsigned>(minutes / 60 % 24);
  const auto mm = static_cast<unsigned>(minutes % 60);
  std::string text = "00:00";
  text[0] = static_cast<char>('0' + hh / 10);
  text[1] = static_cast<char>('0' + hh % 10);
  text[3] = static_cast<char>('0' + mm / 10);
  text[4] = static_cast<char>('0' + mm % 10);
  return text;
}

}  // namespace detail

// User `index` (from 0): about one in a hundred is left out of the lists (by
// either flag), calls spread from 0 to about a million, heavy at the low end.
inline UserFields GeneratedUser(std::uint64_t index) {
  const std::uint64_t r = detail::Mix(index);
  UserFields user;
  const std::string number = std::to_string(index + 1);
  user.name = std::string(detail::kFirstNames[r % 16]) + " " +
              std::string(detail::kLastNames[(r >> 4) % 16]) + " " + number;
  user.handle = std::string(detail::kFirstNames[(r >> 8) % 16]).substr(0, 4) + number;
  user.location = std::string(detail::kPlaces[(r >> 12) % 12]);
  const std::uint64_t spread = (r >> 16) % 1'000'000;
  user.calls = static_cast<std::int32_t>(spread * spread / 1'000'000 + (r >> 40) % 50);
  user.downloads = static_cast<std::int32_t>((r >> 20) % 5000);
  user.flags_a = (r >> 48) % 200 == 0 ? 0x01 : 0x00;
  user.flags_b = (r >> 56) % 200 == 1 ? 0x08 : 0x00;
  user.security = static_cast<std::uint16_t>(10 + (r >> 32) % 240);
  return user;
}

// Call `index` of LASTCALL.BBS, oldest first: most are shown, some are local
// log-ons (baud 0), hidden by flag, or over midnight.
inline CallFields GeneratedCall(std::uint64_t index) {
  const std::uint64_t r = detail::Mix(index ^ 0xCA11CA11ull);
  const UserFields user = GeneratedUser(r % 1'000'000);
  CallFields call;
  call.line = static_cast<std::uint8_t>(1 + r % 4);
  call.name = user.name;
  call.handle = user.handle;
  call.location = user.location;
  call.baud = (r >> 8) % 20 == 0 ? 0 : detail::kBauds[(r >> 12) % detail::kBauds.size()];
  call.calls = user.calls;
  const std::uint64_t log_on = index * 7 % (24 * 60);
  call.log_on = detail::Time(log_on);
  call.log_off = detail::Time(log_on + 1 + (r >> 20) % 90);
  call.flags = (r >> 28) % 50 == 0 ? 1 : 0;
  return call;
}

}  // namespace board
