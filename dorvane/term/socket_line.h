// Network lines: connecting to a BBS that serves doors on a port, and
// listening for one telnet client.
#pragma once

#include <cstdint>

#include "dorvane/term/line_ends.h"

namespace dorvane {

bool IsSocket(int fd);

// What went wrong where a line could not be had: an errno value, or the
// negative EAI_ code of a name that did not resolve; its text for a report.
const char* LineErrorText(int error);

// Connects to host:port (a name or an address, IPv4 or IPv6), trying each
// address the name has. False when none answers, with *error saying why.
bool ConnectTcp(const char* host, std::uint16_t port, LineEnds* ends, int* error);

// A listening socket on host:port, address reuse on, non-blocking; -1 when
// it cannot be had, with *error saying why.
int ListenTcp(const char* host, std::uint16_t port, int* error);
// Takes the client waiting on the listening socket and closes the
// listening socket. False when there is none yet (or the accept failed).
bool AcceptClient(int* listener, LineEnds* ends);

}  // namespace dorvane
