// Reading the sysop's terminal's keys into the keyboard buffer.
#include "pc/terminal_keys.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "pc/keyboard.h"

namespace pc {

namespace {

// Moves the terminal's bytes through the key decoder into the keyboard buffer. Both ways of
// reading and the decoder's timer end in the same push, and one decoder serves them all, so Expire
// settles what an earlier read left undecided.
void PushDecodedKey(std::uint16_t key) {
  PushKey(key);
}

}  // namespace

void TerminalKeys::Feed(const char* bytes, std::size_t length) {
  decoder_.Feed(std::string_view(bytes, length), NowMs(),
                [](std::uint16_t key) { PushDecodedKey(key); });
}

TerminalKeys::Read TerminalKeys::ReadOnce() {
  std::array<char, 256> bytes{};
  const ssize_t got = read(fd_, bytes.data(), bytes.size());
  if (got > 0) {
    Feed(bytes.data(), static_cast<std::size_t>(got));
    return Read::kKeys;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Read::kKeys;
  // An idle raw terminal (VMIN and VTIME 0) also gives 0, so this verdict holds only after the
  // wait loop found fd_ readable.
  return Read::kHungUp;
}

void TerminalKeys::ReadAll() {
  std::array<char, 256> bytes{};
  for (;;) {
    const ssize_t got = read(fd_, bytes.data(), bytes.size());
    if (got <= 0) return;
    Feed(bytes.data(), static_cast<std::size_t>(got));
  }
}

void TerminalKeys::Expire(Ms now) {
  decoder_.Expire(now, [](std::uint16_t key) { PushDecodedKey(key); });
}

}  // namespace pc
