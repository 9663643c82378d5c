// A recording FOSSIL driver for tests: answers interrupt 14h from a queue of
// caller bytes and a carrier flag, and keeps every call and every byte sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/term/charset.h"
#include "dorvane/term/fossil.h"

namespace testing_support {

class FakeLine final : public dorvane::Int14Handler {
 public:
  struct Call {
    std::uint8_t function = 0;
    dorvane::Registers in;  // the registers as the door loaded them
  };

  bool answers = true;                // replies to function 04h with the signature
  bool carrier = true;                // carrier detect in the status
  std::size_t block_room = 0xFFFF;    // bytes function 19h takes per call
  std::deque<std::uint8_t> incoming;  // bytes the caller has typed
  std::string sent;                   // every byte the door sent, in order
  std::vector<Call> calls;
  int received = 0;  // bytes handed out by function 02h
  int glyphs = 0;    // bytes sent as glyphs by function 1Ch
  // Runs when function 02h finds nothing to receive (a test drops carrier or
  // throws to end the session); without it the call fails the test.
  std::function<void()> on_empty;

  // The driver's own stage of the caller's input, where a test sets one:
  // what Type gives is then one read of the line, and its keys are those
  // the driver makes of it (DORVANE_CALLER_KEYS, the terminal's reports).
  dorvane::CallerInput* input = nullptr;

  void Type(std::string_view bytes) {
    if (input == nullptr) {
      incoming.insert(incoming.end(), bytes.begin(), bytes.end());
      return;
    }
    dorvane::CallerInput::Keys keys;
    for (char ch : bytes) {
      keys.count = 0;
      input->Take(static_cast<std::uint8_t>(ch), keys);
      incoming.insert(incoming.end(), keys.view().begin(), keys.view().end());
    }
    keys.count = 0;
    input->ReleaseSequence(keys);  // the end of the read
    incoming.insert(incoming.end(), keys.view().begin(), keys.view().end());
  }

  void Int14(dorvane::Registers& regs) override {
    calls.push_back(Call{regs.ah(), regs});
    switch (regs.ah()) {
      case dorvane::kFossilInitialise:
        if (answers) regs.ax = dorvane::kFossilSignature;
        return;
      case dorvane::kFossilSetRate:
      case dorvane::kFossilStatus:
        regs.ax = static_cast<std::uint16_t>(
            (carrier ? dorvane::kStatusCarrier : 0) | dorvane::kStatusTransmitEmpty |
            dorvane::kStatusTransmitRoom | (incoming.empty() ? 0 : dorvane::kStatusReceiveReady));
        return;
      case dorvane::kFossilTransmitWait:
        sent.push_back(static_cast<char>(regs.al()));
        return;
      case dorvane::kFossilTransmitGlyph:
        // A CP437 caller's line: a control byte of a board's text is the
        // stand-in, written out here on its own.
        sent.push_back(regs.al() < 0x20 || regs.al() == 0x7F ? '?' : static_cast<char>(regs.al()));
        ++glyphs;
        return;
      case dorvane::kFossilWriteBlock: {
        const std::size_t n = std::min<std::size_t>(regs.cx, block_room);
        sent.append(reinterpret_cast<const char*>(regs.es_di), n);
        regs.ax = static_cast<std::uint16_t>(n);
        return;
      }
      case dorvane::kFossilReceiveWait:
        if (incoming.empty() && on_empty) on_empty();
        if (incoming.empty()) {
          regs.ax = 0x8000;  // nothing came: the line has gone
          return;
        }
        regs.ax = incoming.front();
        incoming.pop_front();
        ++received;
        return;
      case dorvane::kFossilRelease:
      default:
        return;
    }
  }

  int CountCalls(std::uint8_t function) const {
    int n = 0;
    for (const Call& c : calls) n += c.function == function;
    return n;
  }
};

}  // namespace testing_support
