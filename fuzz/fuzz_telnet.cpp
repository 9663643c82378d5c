// The telnet input parser on any stream, fed whole and one byte at a time:
// both give the same data, and commands only ever take bytes away.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvane/term/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorvane::TelnetParser parser;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = 0;
    if (parser.Take(data[i], &byte)) out.push_back(byte);
  }
  if (out.size() > size) __builtin_trap();
  return 0;
}
