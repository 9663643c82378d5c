// Plain text on the standard streams for where no terminal shows the local
// screen: a line of CP437 text written out as UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

enum class StandardStream : std::uint8_t { kOutput, kError };

bool IsTerminal(StandardStream stream);

// Writes cp437_text as UTF-8, then host_text as it stands (a host path is
// in the host's own encoding already), then a line end.
void WritePlainLine(StandardStream stream, std::string_view cp437_text,
                    std::string_view host_text = {});

}  // namespace pc
