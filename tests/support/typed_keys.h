// A terminal's keyboard half on the virtual clock: bytes typed at a time go
// through the real key decoder, with its lone-ESC delay, into the BIOS buffer,
// and every frame drawn before a wait is kept, so a test sees what showed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/key_decoder.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"

namespace testing_support {

class TypedKeys final : public pc::Device {
 public:
  struct Frame {
    pc::Ms at_ms;
    std::array<std::uint8_t, pc::kPageBytes> page;
  };

  TypedKeys() { pc::AddDevice(this); }
  ~TypedKeys() override { pc::RemoveDevice(this); }
  TypedKeys(const TypedKeys&) = delete;
  TypedKeys& operator=(const TypedKeys&) = delete;

  // The bytes arrive now, as a read of the terminal gives them.
  void Type(std::string_view bytes) {
    decoder_.Feed(bytes, pc::NowMs(), [](std::uint16_t key) { pc::PushKey(key); });
  }

  void BeforeWait() override {
    if (frames.empty() || frames.back().page != pc::Screen().page)
      frames.push_back({pc::NowMs(), pc::Screen().page});
  }
  pc::Ms NextTimer() const override { return decoder_.Deadline(); }
  void OnTimer(pc::Ms now) override {
    decoder_.Expire(now, [](std::uint16_t key) { pc::PushKey(key); });
  }
  pc::Ms UndecidedKeyUntil() const override { return decoder_.UndecidedEscapeUntil(); }

  std::vector<Frame> frames;  // each different screen, when it was first drawn

 private:
  pc::KeyDecoder decoder_;
};

}  // namespace testing_support
