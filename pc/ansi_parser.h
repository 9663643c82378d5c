// Turns a byte stream into console events: a byte to print, a control
// character, or a complete ESC [ ... sequence with its parameters. The
// parameter list is bounded and every value clamped, so no stream can break it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct AnsiSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxValue = 9999;
  std::uint8_t final_byte = 0;
  std::uint8_t private_marker = 0;       // '?', '<', '=' or '>' right after ESC [, else 0
  bool has_intermediate = false;         // a byte 0x20..0x2F before the final byte
  int count = 0;                         // parameters given (an empty one counts)
  std::array<int, kMaxParams> params{};  // -1 where a parameter was left empty

  // Parameter i as given, or fallback when it is absent or empty; a 0 stays 0.
  int Param(int i, int fallback) const {
    return i < count && params[i] >= 0 ? params[i] : fallback;
  }
  // Parameter i as a count of cells or lines: absent, empty and 0 all mean 1.
  int Count(int i) const { return Param(i, 1) > 0 ? Param(i, 1) : 1; }
};

class AnsiHandler {
 public:
  virtual ~AnsiHandler() = default;
  virtual void Print(std::uint8_t byte) = 0;
  virtual void Control(std::uint8_t byte) = 0;
  virtual void Sequence(const AnsiSequence& sequence) = 0;
};

class AnsiParser {
 public:
  void Feed(std::uint8_t byte, AnsiHandler& handler);
  // Feeds the bytes from next on, at least one, until the parser is back at
  // ground or end is reached; returns where it stopped. The parameters of a
  // sequence, most of its bytes, are taken in one loop.
  const std::uint8_t* FeedUntilGround(const std::uint8_t* next, const std::uint8_t* end,
                                      AnsiHandler& handler);
  // Back to ground, with nothing of a sequence kept.
  void Reset() { *this = AnsiParser{}; }
  // Between sequences: a byte from 0x20 up is then a byte to print.
  bool AtGround() const { return state_ == State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi };
  void StartSequence();
  void Digit(std::uint8_t byte);
  void Separator();
  State state_ = State::kGround;
  AnsiSequence sequence_;
  bool param_started_ = false;
};

}  // namespace pc
