// Real descriptors on the virtual clock: one round of the wait loop's poll()
// over the registered devices, without blocking, for a scripted event that
// has just written to the far end of a line and lets the driver see it.
#pragma once

#include "pc/clock.h"

namespace testing_support {

inline void PollDevicesNow() {
  pc::PollDevices(0);
}

}  // namespace testing_support
