// Text: a CP437 byte string of at most 255 bytes held in place, as the
// door's texts are; storing into a shorter destination cuts it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvane {

template <std::size_t Capacity = 255>
class ShortText {
 public:
  static constexpr std::size_t kCapacity = Capacity;
  constexpr ShortText() = default;
  constexpr ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

  // The length is kept in a local while the bytes are copied: a store to the
  // bytes could otherwise stand for a store to the length byte, which the
  // compiler would then read back at every step.
  constexpr void Assign(std::string_view text) {
    const std::size_t n = text.size() < Capacity ? text.size() : Capacity;
    std::copy_n(text.data(), n, bytes_.data());
    length_ = static_cast<std::uint8_t>(n);
  }
  constexpr void Append(std::string_view text) {
    const std::size_t room = Capacity - length_;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::copy_n(text.data(), n, bytes_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
  }
  constexpr void Clear() { length_ = 0; }
  constexpr std::string_view view() const { return {bytes_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr char operator[](std::size_t i) const { return bytes_[i]; }
  constexpr char back() const { return bytes_[length_ - 1]; }
  constexpr void PopBack() { --length_; }

 private:
  std::array<char, Capacity> bytes_{};
  std::uint8_t length_ = 0;
  static_assert(Capacity <= 255, "a text's length is one byte");
};

using Text = ShortText<255>;

// Two texts of the same bytes (not a text and a string_view, which compare
// as string_views).
template <std::size_t A, std::size_t B>
constexpr bool operator==(const ShortText<A>& a, const ShortText<B>& b) {
  return a.view() == b.view();
}

// A text of count times the byte.
constexpr Text Repeated(char byte, std::size_t count) {
  Text text;
  for (std::size_t i = 0; i < count; ++i) text.Append(std::string_view(&byte, 1));
  return text;
}

}  // namespace dorvane
