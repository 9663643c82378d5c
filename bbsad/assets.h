// The picture and the song built into the intro, embedded from bbsad/assets
// at build time.
#pragma once

#include <array>
#include <cstdint>

namespace bbsad {

// One 80x25 text page as video memory holds it: character, attribute, row by
// row. Rows 23 and 24 are blank for the messages.
extern const std::array<std::uint8_t, 4000> IntroPicture;

// An HSC-Tracker module: 128 instruments, the order list, 11 patterns.
extern const std::array<std::uint8_t, 14259> IntroSong;

}  // namespace bbsad
