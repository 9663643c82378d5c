// The key decoder on any terminal input: byte pairs of (pause, byte), the
// pause in milliseconds before the byte. Every key it gives is a BIOS key,
// and once its deadline passes nothing stays pending.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::KeyDecoder decoder;
  decoder.AddSequence("\x1bOw", 79);
  pc::Ms now = 1000;
  auto sink = [](std::uint16_t key) {
    // A character key has no scan code; an extended key has no character.
    if ((key & 0xFF) != 0 && (key >> 8) != 0) __builtin_trap();
  };
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    now += data[i];
    const char byte = static_cast<char>(data[i + 1]);
    if (decoder.Deadline() <= now) decoder.Expire(now, sink);
    decoder.Feed(std::string_view(&byte, 1), now, sink);
  }
  if (decoder.Deadline() != pc::kForever) decoder.Expire(decoder.Deadline(), sink);
  if (decoder.Deadline() != pc::kForever) __builtin_trap();
  return 0;
}
