// Plain text on the standard streams for where no terminal shows the local
// screen: a line of CP437 text written out as UTF-8, kept off a peer's
// connection, which gets it in the system log instead. Where a stream is
// the journal's (systemd's JOURNAL_STREAM names it), each line carries its
// priority in the journal's "<N>" prefix.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

enum class StandardStream : std::uint8_t { kOutput, kError };

// How the system log or the journal files a line that goes there.
enum class LineUrgency : std::uint8_t {
  kError,   // something failed (a file, a setting)
  kNotice,  // the program tells how it is used
  kInfo,    // a record of what happened
};

bool IsTerminal(StandardStream stream);

// A descriptor that carries a peer's connection (a caller's line): no plain
// line may reach it. A line whose stream is that same connection (inetd
// hands a service one socket as descriptors 0, 1 and 2) goes to the system
// log instead. At most two descriptors are kept so; a third stops the
// program (a programming error).
void KeepPlainTextOff(int fd);
// The descriptor carries no peer's connection any more (the line that did
// has been given up): lines may reach it again.
void LetPlainTextOn(int fd);
// Whether lines for the stream would reach such a connection.
bool StreamIsPeer(StandardStream stream);
// Whether the stream is the journal's: JOURNAL_STREAM names its device and
// inode, and the descriptor is that file.
bool StreamIsJournal(StandardStream stream);

// Writes cp437_text as UTF-8, then host_text (a host path, a setting: the
// host's own bytes), then a line end, in one write, so that lines of
// several programs on one stream never interleave, and never a control
// byte of either text (pc/escaped_text.h). The write never blocks the
// program: a stream that takes nothing for a short while loses the line,
// and the first line lost is said in the system log. False when the line
// did not go out whole.
bool WritePlainLine(StandardStream stream, std::string_view cp437_text,
                    std::string_view host_text = {}, LineUrgency urgency = LineUrgency::kError);

// One line of host text to the system log (facility daemon), whatever the
// standard streams are, sent without blocking; false when it could not go.
bool WriteSystemLogLine(std::string_view host_text, LineUrgency urgency);

// The socket the system log lines go to: /dev/log, or another for tests.
void UseSystemLogSocket(const char* path);

// No descriptor kept clear, the system log's socket closed, as at program
// start.
void ResetPlainText();

}  // namespace pc
