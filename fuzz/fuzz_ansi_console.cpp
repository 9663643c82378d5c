// The ANSI console on an 80x25 screen fed any bytes: the cursor stays on the
// screen whatever the sequences say.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/ansi_console.h"
#include "pc/machine.h"
#include "pc/text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::ResetPc();
  pc::ConOut().Write(std::string_view(reinterpret_cast<const char*>(data), size));
  const pc::TextScreen& screen = pc::Screen();
  if (screen.cursor_column < 0 || screen.cursor_column >= pc::kColumns || screen.cursor_row < 0 ||
      screen.cursor_row >= pc::kRows)
    __builtin_trap();
  return 0;
}
