// The BIOS keyboard buffer and the Ctrl-Break flag.
#include "pc/keyboard.h"

#include <array>

#include "pc/clock.h"
#include "pc/local_text.h"
#include "pc/program.h"

namespace pc {

namespace {

// One slot stays free, as in the BIOS ring, so head == tail means empty.
std::array<std::uint16_t, kKeyBufferKeys + 1> g_ring{};
int g_head = 0;
int g_tail = 0;
int g_pending_scan = -1;  // the second half of an extended key already read
bool g_break_checking = true;
bool g_break_raised = false;

bool Empty() {
  return g_head == g_tail && g_pending_scan < 0;
}

}  // namespace

bool PushKey(std::uint16_t key) {
  if (g_break_checking && key == CharKey(3)) {
    RaiseBreak();
    return true;
  }
  const int next = (g_tail + 1) % static_cast<int>(g_ring.size());
  if (next == g_head) return false;
  g_ring[g_tail] = key;
  g_tail = next;
  return true;
}

bool KeyPressed() {
  CheckBreak();
  if (Empty()) ServiceDevices();
  CheckBreak();
  return !Empty();
}

std::uint8_t ReadKey() {
  CheckBreak();
  // The screen of this moment shows while the key is read, even when one is waiting already.
  RunBeforeWait();
  WaitFor([] { return !Empty() || (g_break_checking && g_break_raised); });
  CheckBreak();
  if (g_pending_scan >= 0) {
    const auto scan = static_cast<std::uint8_t>(g_pending_scan);
    g_pending_scan = -1;
    return scan;
  }
  const std::uint16_t key = g_ring[g_head];
  g_head = (g_head + 1) % static_cast<int>(g_ring.size());
  const auto ch = static_cast<std::uint8_t>(key & 0xFF);
  if (ch == 0) g_pending_scan = key >> 8;
  return ch;
}

void ClearKeyboard() {
  g_head = g_tail = 0;
  g_pending_scan = -1;
  g_break_raised = false;
}

int KeysWaiting() {
  const int size = static_cast<int>(g_ring.size());
  return (g_tail - g_head + size) % size + (g_pending_scan >= 0 ? 1 : 0);
}

void SetBreakChecking(bool on) {
  g_break_checking = on;
  g_break_raised = false;
}
bool BreakChecking() {
  return g_break_checking;
}

void RaiseBreak() {
  if (g_break_checking) g_break_raised = true;
}

void CheckBreak() {
  if (!g_break_checking || !g_break_raised) return;
  g_break_raised = false;
  // The marker goes out through the local text output, which checks for a
  // break itself: the flag is already down, so this cannot recurse.
  WriteLn("^C");
  Terminate(255);
}

}  // namespace pc
