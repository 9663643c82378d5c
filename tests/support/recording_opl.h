// A fake FM chip for the tests of the music, the player's and the song's: it
// keeps every register write with the sample position it came at and the
// register file as written, and renders a constant tone so that silence from
// the layers above it can be told apart.
#pragma once

#include <adplug/opl.h>

#include <array>
#include <cstdint>
#include <vector>

namespace bbsad::test_support {

class RecordingOpl final : public Copl {
 public:
  static constexpr short kTone = 1234;

  struct Write {
    std::int64_t frame = 0;
    int reg = 0;
    int val = 0;
  };

  void write(int reg, int val) override {
    writes.push_back({frames, reg, val});
    regs[reg & 0x1FF] = static_cast<std::uint8_t>(val);
  }
  void init() override {
    ++inits;
    regs.fill(0);
  }
  void update(short* buf, int samples) override {
    for (int i = 0; i < 2 * samples; ++i) buf[i] = kTone;
    frames += samples;
  }

  std::array<std::uint8_t, 0x200> regs{};
  std::vector<Write> writes;
  std::int64_t frames = 0;
  int inits = 0;
};

}  // namespace bbsad::test_support
