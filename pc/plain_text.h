// Plain text on the standard streams for where no terminal shows the local
// screen: a line of CP437 text written out as UTF-8, kept off a peer's
// connection, which gets it in the system log instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

enum class StandardStream : std::uint8_t { kOutput, kError };

// How the system log files a line that goes there.
enum class LineUrgency : std::uint8_t {
  kError,   // something failed (a file, a setting)
  kNotice,  // the program tells how it is used
  kInfo,    // a record of what happened
};

bool IsTerminal(StandardStream stream);

// A descriptor that carries a peer's connection (a caller's line): no plain
// line may reach it. A line whose stream is that same connection (inetd
// hands a service one socket as descriptors 0, 1 and 2) goes to the system
// log instead. At most two descriptors are kept so.
void KeepPlainTextOff(int fd);
// Whether lines for the stream would reach such a connection.
bool StreamIsPeer(StandardStream stream);

// Writes cp437_text as UTF-8, then host_text as it stands (a host path is
// in the host's own encoding already), then a line end, in one write where
// it fits, so that lines of several programs on one stream never interleave.
void WritePlainLine(StandardStream stream, std::string_view cp437_text,
                    std::string_view host_text = {}, LineUrgency urgency = LineUrgency::kError);

// No descriptor kept clear, as at program start.
void ResetPlainText();

}  // namespace pc
