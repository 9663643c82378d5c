// The BIOS keyboard: a small ring of key words (scan code high, character
// low) filled by the host terminal or a test, read the way a DOS program
// reads it, an extended key as 0 and then its scan code. Ctrl-C typed with
// break checking on marks a break (pc/ctrl_break.h) instead of going in.
#pragma once

#include <cstdint>

#include "pc/ctrl_break.h"

namespace pc {

// Scan codes of the extended keys.
enum ScanCode : std::uint8_t {
  kScanF1 = 59,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
};

inline constexpr std::uint16_t ExtendedKey(std::uint8_t scan) {
  return static_cast<std::uint16_t>(scan << 8);
}
inline constexpr std::uint16_t CharKey(std::uint8_t ch) {
  return ch;
}

// The BIOS buffer holds 15 keys; a key typed into a full buffer is lost.
inline constexpr int kKeyBufferKeys = 15;

// Puts a key into the buffer. Returns false when the buffer was full.
bool PushKey(std::uint16_t key);

// Key available? Services the devices once first, so typed keys arrive; a
// key typed but not yet decided (a lone ESC within its delay) is waited for.
bool KeyPressed();
// Waits for a key. An extended key gives 0 at this call and its scan code at the next.
std::uint8_t ReadKey();
// Empties the buffer and a pending scan code, and takes down a break mark.
void ClearKeyboard();
// Keys waiting, a pending scan code counted as one.
int KeysWaiting();
// An empty buffer, as at program start.
void ResetKeyboard();

}  // namespace pc
