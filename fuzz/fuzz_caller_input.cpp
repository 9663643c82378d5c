// The caller's input on any stream, with UTF-8 on or off and its key
// sequences as bytes or as terminal keys as the first byte says: no step
// yields more keys than bytes held and taken, no more than the most is ever
// held, no more keys come out than bytes went in (reports only ever take
// bytes away, a key sequence is one key), and the charset question's answer
// always ends in whole sequences.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorvane/term/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  dorvane::CallerInput input;
  const bool utf8 = (data[0] & 1) != 0;
  input.Configure(
      utf8, (data[0] & 2) != 0 ? dorvane::CallerKeys::kTerminal : dorvane::CallerKeys::kBytes);
  std::size_t keys = 0;
  for (std::size_t i = 1; i < size; ++i) {
    dorvane::CallerInput::Keys step;
    const std::size_t held = input.Held();
    input.Take(data[i], step);
    if (step.count > held + 1 || input.Held() > dorvane::CallerInput::kMaxHeld) __builtin_trap();
    keys += step.count;
  }
  dorvane::CallerInput::Keys rest;
  input.Release(rest);
  keys += rest.count;
  if (input.Held() != 0) __builtin_trap();
  if (keys > size - 1) __builtin_trap();

  const dorvane::CharsetAnswer answer = dorvane::JudgeCharsetAnswer(input.Reports());
  const std::string_view cleanup = answer.cleanup();
  if (cleanup != "\b\b  \b\b" && (cleanup.empty() || cleanup.back() != 'H')) __builtin_trap();
  return 0;
}
