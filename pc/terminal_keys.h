// The sysop's terminal's keys in: the bytes read from the terminal, turned
// by the key decoder (with its lone-ESC delay) into BIOS keys for the
// keyboard buffer.
#pragma once

#include <cstddef>

#include "pc/clock.h"
#include "pc/key_decoder.h"

namespace pc {

class TerminalKeys {
 public:
  enum class Read {
    kKeys,    // bytes read, or nothing there yet
    kHungUp,  // readable yet nothing to read, or an I/O error: the terminal is gone
  };

  void Attach(int fd) { fd_ = fd; }
  // The decoder, for the terminal's own key strings.
  KeyDecoder& decoder() { return decoder_; }

  // One read of what the terminal sent, after the wait loop found it readable.
  Read ReadOnce();
  // Every byte there is, before the terminal is given away for a stop.
  void ReadAll();

  // The decoder's timer: an ESC alone becomes the Escape key when it is over.
  Ms Deadline() const { return decoder_.Deadline(); }
  void Expire(Ms now);
  Ms UndecidedEscapeUntil() const { return decoder_.UndecidedEscapeUntil(); }

 private:
  void Feed(const char* bytes, std::size_t length);

  KeyDecoder decoder_;
  int fd_ = -1;
};

}  // namespace pc
