// One line written to a descriptor the program does not own (standard
// error, a log, the system log's socket) without ever blocking on it: a
// reader that has stopped (a full pipe, a FIFO's reader gone to sleep, a
// stuck journal) costs the program a short wait at most, and a signal that
// ends the program ends that wait at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

// How long a line may wait for room before it is dropped.
inline constexpr int kLineWriteBoundMs = 250;

enum class LineWritten : std::uint8_t {
  kWhole,   // every byte went
  kPart,    // some bytes went, then the descriptor took no more (error says why, 0 unknown)
  kNoRoom,  // nothing went within the bound: the reader takes nothing
  kFailed,  // nothing went: error says why (EPIPE, ENOSPC, EIO, ...)
  kSignal,  // a signal that ends the program came during the wait
};
struct LineWrite {
  LineWritten outcome = LineWritten::kWhole;
  std::size_t written = 0;
  int error = 0;
};

// Writes bytes with one write where the descriptor takes them so (a regular
// file opened for appending, a pipe up to PIPE_BUF bytes, a datagram
// socket), waiting at most bound_ms for room. A socket is written with
// MSG_DONTWAIT and a pipe, FIFO or terminal through a non-blocking
// descriptor of its own, so that the flags of the descriptor, which other
// processes share, stay as they are.
LineWrite WriteLineWithin(int fd, std::string_view bytes, int bound_ms = kLineWriteBoundMs);

}  // namespace pc
