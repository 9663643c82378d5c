// Real descriptors on the virtual clock: one round of the wait loop's poll()
// over the registered devices, without blocking, for a scripted event that
// has just written to the far end of a line and lets the driver see it.
#pragma once

#include <poll.h>

#include <array>

#include "pc/clock.h"

namespace testing_support {

inline void PollDevicesNow() {
  std::array<pollfd, pc::kMaxDevices> fds{};
  std::array<pc::Device*, pc::kMaxDevices> owners{};
  int count = 0;
  for (int i = 0; i < pc::DeviceCount(); ++i) {
    pc::Device* device = pc::DeviceAt(i);
    if (device->PollFd() < 0) continue;
    fds[count] = pollfd{device->PollFd(), device->PollEvents(), 0};
    owners[count++] = device;
  }
  if (poll(fds.data(), static_cast<nfds_t>(count), 0) <= 0) return;
  for (int i = 0; i < count; ++i)
    if (fds[i].revents != 0) owners[i]->OnPoll(fds[i].revents);
}

}  // namespace testing_support
