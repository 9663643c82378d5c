// The telnet input parser on any stream, with the door's negotiation
// answering it: commands only ever take bytes away, and the answers waiting
// never number more than one for each side of each option.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvane/term/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorvane::TelnetOptions options;
  dorvane::TelnetParser parser;
  parser.AnswerWith(&options);
  options.AskCharacterMode();
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = 0;
    if (parser.Take(data[i], &byte)) out.push_back(byte);
    // Now and then the line takes what waits, as a reading caller's does.
    if (data[i] == 0x0D) {
      while (options.HasCommands()) options.TakeCommand();
    }
  }
  if (out.size() > size) __builtin_trap();
  std::size_t waiting = 0;
  while (options.HasCommands()) {
    const auto command = options.TakeCommand();
    if (command[0] != 0xFF || command[1] < 0xFB) __builtin_trap();
    ++waiting;
  }
  if (waiting > 512) __builtin_trap();
  return 0;
}
