// Helpers shared by the intro's tests: the base of their fixtures, the
// stand-in picture's cells and a player that records the five calls the intro
// makes on it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bbsad/intro.h"
#include "bbsad/player_operations.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/text_screen.h"

namespace bbsad::test_support {

// Every test of the intro, and every case of a table that calls SetUp again,
// begins with the PC at power-on and the intro at its start, and leaves them
// so, whatever fakes it put in. A fixture puts its fakes in after this SetUp.
class IntroFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetPc();
    ResetIntro();
  }
  void TearDown() override {
    ResetIntro();
    pc::ResetPc();
  }
};

// The stand-in picture: frame rows of '=', art rows of letters in a colour
// per row, and rows 23 and 24 blank in yellow on black as the real one has them.
constexpr std::uint8_t PictureChar(int column, int row) {
  if (row == 23 || row == 24) return ' ';
  if (row == 1 || row == 22 || row == 25) return '=';
  return static_cast<std::uint8_t>('A' + (row + column) % 26);
}
constexpr std::uint8_t PictureAttr(int row) {
  if (row == 23 || row == 24) return 0x0E;
  return static_cast<std::uint8_t>(0x10 * (row % 8) + (row % 15) + 1);
}

// Records each call with the time and what the program had on the screen
// and in the keyboard buffer at that moment.
class RecordingPlayer final : public PlayerOperations {
 public:
  struct Call {
    std::string name;
    pc::Ms at_ms = 0;
    std::array<std::uint8_t, pc::kPageBytes> page{};
    std::uint16_t cursor_shape = 0;
    int keys_waiting = 0;
  };

  void Init() override { Note("Init"); }
  void SetSong(std::span<const std::uint8_t> song) override {
    song_ = song;
    Note("SetSong");
  }
  void Start() override { Note("Start"); }
  void FadeOut() override { Note("FadeOut"); }
  void Done() override { Note("Done"); }

  std::string Names() const {
    std::string names;
    for (const Call& call : calls) names += (names.empty() ? "" : " ") + call.name;
    return names;
  }
  const Call* Find(const std::string& name) const {
    for (const Call& call : calls)
      if (call.name == name) return &call;
    return nullptr;
  }
  std::span<const std::uint8_t> song() const { return song_; }

  std::vector<Call> calls;

 private:
  void Note(const char* name) {
    calls.push_back(
        Call{name, pc::NowMs(), pc::Screen().page, pc::GetCursorShape(), pc::KeysWaiting()});
  }
  std::span<const std::uint8_t> song_{};
};

}  // namespace bbsad::test_support
