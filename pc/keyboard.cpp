// The BIOS keyboard buffer.
#include "pc/keyboard.h"

#include <array>

#include "pc/clock.h"
#include "pc/local_text.h"

namespace pc {

namespace {

// The BIOS ring (one slot stays free, so head == tail means empty) and the
// second half of an extended key already read.
struct KeyboardState {
  std::array<std::uint16_t, kKeyBufferKeys + 1> ring{};
  int head = 0;
  int tail = 0;
  int pending_scan = -1;
};
KeyboardState g_kb;

bool Empty() {
  return g_kb.head == g_kb.tail && g_kb.pending_scan < 0;
}

}  // namespace

bool PushKey(std::uint16_t key) {
  if (BreakChecking() && key == CharKey(3)) {
    RaiseBreak();
    return true;
  }
  const int next = (g_kb.tail + 1) % static_cast<int>(g_kb.ring.size());
  if (next == g_kb.head) return false;
  g_kb.ring[g_kb.tail] = key;
  g_kb.tail = next;
  return true;
}

bool KeyPressed() {
  CheckBreak();
  if (Empty()) ServiceDevices();
  // A key whose bytes are in but not decided yet (an ESC that a cursor key's
  // sequence may still follow) was pressed before this question: wait for the
  // decision, at most the lone-ESC delay, so that the key counts now and not
  // at the next poll. Like any key read that blocks, this ends the chain of
  // timed waits: what follows an ESC counts from the key.
  if (Empty() && UndecidedKeyUntil() != kForever)
    WaitFor([] { return !Empty() || UndecidedKeyUntil() == kForever; }, UndecidedKeyUntil());
  CheckBreak();
  return !Empty();
}

std::uint8_t ReadKey() {
  CheckBreak();
  // The screen of this moment shows while the key is read, even when one is waiting already.
  RunBeforeWait();
  WaitFor([] { return !Empty() || BreakPending(); });
  CheckBreak();
  if (g_kb.pending_scan >= 0) {
    const auto scan = static_cast<std::uint8_t>(g_kb.pending_scan);
    g_kb.pending_scan = -1;
    return scan;
  }
  const std::uint16_t key = g_kb.ring[g_kb.head];
  g_kb.head = (g_kb.head + 1) % static_cast<int>(g_kb.ring.size());
  const auto ch = static_cast<std::uint8_t>(key & 0xFF);
  if (ch == 0) g_kb.pending_scan = key >> 8;
  return ch;
}

void ClearKeyboard() {
  g_kb.head = g_kb.tail = 0;
  g_kb.pending_scan = -1;
  (void)TakeBreak();
}

void ResetKeyboard() {
  g_kb = KeyboardState{};
}

int KeysWaiting() {
  const int size = static_cast<int>(g_kb.ring.size());
  return (g_kb.tail - g_kb.head + size) % size + (g_kb.pending_scan >= 0 ? 1 : 0);
}

}  // namespace pc
