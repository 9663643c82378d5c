// ByteRing: a fixed-size byte queue held in place, the kind a serial driver
// keeps for each direction; reads and writes go through contiguous spans so
// one system call can fill or drain a whole stretch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pc/fatal.h"

namespace dorvane {

template <std::size_t Capacity>
class ByteRing {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  std::size_t size() const { return size_; }
  std::size_t room() const { return Capacity - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == Capacity; }

  // Adds one byte where room was made sure of; a full ring here is a
  // programming error, which stops the program with a word on what was full.
  void Push(std::uint8_t byte) {
    if (full()) pc::TableFull(kWhat, static_cast<int>(Capacity));
    bytes_[(start_ + size_) % Capacity] = byte;
    ++size_;
  }
  template <typename Byte>
  void Push(std::span<const Byte> bytes) {
    if (bytes.size() > room()) pc::TableFull(kWhat, static_cast<int>(Capacity));
    std::size_t at = (start_ + size_) % Capacity;
    for (Byte byte : bytes) {
      bytes_[at] = static_cast<std::uint8_t>(byte);
      at = at + 1 == Capacity ? 0 : at + 1;
    }
    size_ += bytes.size();
  }
  // Adds the first n bytes of a group of at most N. Where the free space
  // runs on for all N bytes before the ring wraps, the whole group goes in
  // as one copy of fixed size and n says how much of it counts.
  template <std::size_t N>
  void PushFirst(const std::array<std::uint8_t, N>& group, std::size_t n) {
    if (n > room()) pc::TableFull(kWhat, static_cast<int>(Capacity));
    const std::size_t at = (start_ + size_) % Capacity;
    if (room() >= N && Capacity - at >= N) {
      std::memcpy(bytes_.data() + at, group.data(), N);
      size_ += n;
      return;
    }
    Push(std::span<const std::uint8_t>(group.data(), n));
  }
  std::uint8_t Pop() {
    const std::uint8_t byte = bytes_[start_];
    Drop(1);
    return byte;
  }
  void Clear() { start_ = size_ = 0; }

  // The oldest bytes that lie in one piece, and their removal once used.
  std::span<const std::uint8_t> Front() const {
    const std::size_t n = size_ < Capacity - start_ ? size_ : Capacity - start_;
    return {bytes_.data() + start_, n};
  }
  void Drop(std::size_t n) {
    start_ = (start_ + n) % Capacity;
    size_ -= n;
    if (size_ == 0) start_ = 0;  // keeps the next fill in one piece
  }

  // The free space after the newest byte that lies in one piece, and the
  // taking of n bytes written there.
  std::span<std::uint8_t> Back() {
    const std::size_t end = (start_ + size_) % Capacity;
    const std::size_t n = room() < Capacity - end ? room() : Capacity - end;
    return {bytes_.data() + end, n};
  }
  void Commit(std::size_t n) { size_ += n; }

  // Equal to the byte, the storage beyond the bytes held included: a ring
  // given a fresh value equals a new one.
  bool operator==(const ByteRing&) const = default;

 private:
  static constexpr const char* kWhat = "a buffer of the caller's line";
  std::array<std::uint8_t, Capacity> bytes_{};
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

}  // namespace dorvane
