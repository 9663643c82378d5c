// Text for a line that a terminal may show: standard error, the system log
// and the journal, which a sysop reads in a terminal. No byte of it is ever
// a control there: C0 controls, DEL and C1 controls (as bytes, and as the
// UTF-8 of U+0080 to U+009F, which terminals take as controls too) are
// written \xNN, so that a board's text can set no title and write no
// clipboard. CP437 text is written as its glyphs' UTF-8; host text (paths,
// settings) keeps its UTF-8 characters, and a byte that is none is \xNN.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/function_ref.h"

namespace pc {

enum class TextEncoding : std::uint8_t {
  kCp437,  // a board's text: bytes of code page 437
  kHost,   // the host's own bytes: UTF-8 where they are that
};

// Hands text to put piece by piece as a line shows it. quoted: a quote and
// a backslash stand behind a backslash too, for a text in quotes.
void PutEscaped(std::string_view text, TextEncoding encoding,
                FunctionRef<void(std::string_view)> put, bool quoted = false);

}  // namespace pc
