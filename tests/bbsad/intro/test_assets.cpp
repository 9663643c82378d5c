// Stand-ins for the embedded picture and song in the intro's tests: a page
// whose every row is recognisable, with the blank message rows, and a song
// the recording player never plays.
#include <array>
#include <cstdint>

#include "bbsad/assets.h"
#include "support/intro_fixture.h"

namespace bbsad {

namespace {

constexpr std::array<std::uint8_t, 4000> MakePicture() {
  std::array<std::uint8_t, 4000> page{};
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const int cell = ((row - 1) * 80 + (column - 1)) * 2;
      page[cell] = test_support::PictureChar(column, row);
      page[cell + 1] = test_support::PictureAttr(row);
    }
  return page;
}

constexpr std::array<std::uint8_t, 14259> MakeSong() {
  std::array<std::uint8_t, 14259> song{};
  constexpr int kOrderList = 1536;
  for (int order = 0; order < 51; ++order) song[kOrderList + order] = order == 0 ? 0x00 : 0xFF;
  return song;
}

}  // namespace

const std::array<std::uint8_t, 4000> IntroPicture = MakePicture();
const std::array<std::uint8_t, 14259> IntroSong = MakeSong();

}  // namespace bbsad
