// Where the caller on the line is calling from, for the session log: the
// address of the socket's far end, or, where the line is the terminal of
// an SSH session, the client's address that sshd names.
#pragma once

#include <string_view>

#include "dorvane/text.h"

namespace dorvane {

using CallerAddress = ShortText<63>;

// "203.0.113.7:50412" or "[2001:db8::7]:50412" (an IPv4 address that an
// IPv6 socket took shown as IPv4), empty where the line has no such
// address: a local socket, a serial line, a terminal that is not SSH's.
// A socket's own far end comes first: a sysop's shell passes SSH_CONNECTION
// on to a door it starts by hand, whatever line that door serves.
CallerAddress CallerAddressOf(int line_fd);

// The client's address of an SSH_CONNECTION value ("client port server
// port"), empty when it is not one.
CallerAddress AddressOfSshConnection(std::string_view value);

}  // namespace dorvane
