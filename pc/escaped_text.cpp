// The escaping of every text that leaves the program outside its screens.
#include "pc/escaped_text.h"

#include <optional>

#include "pc/cp437.h"
#include "pc/utf8.h"

namespace pc {

namespace {

bool IsC0OrDel(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

void PutHex(std::uint8_t byte, FunctionRef<void(std::string_view)> put) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
  put(std::string_view(escaped, 4));
}

// An ASCII byte: a control as \xNN, in quotes a quote or backslash escaped.
void PutAscii(std::uint8_t byte, FunctionRef<void(std::string_view)> put, bool quoted) {
  if (IsC0OrDel(byte)) return PutHex(byte, put);
  const char ch = static_cast<char>(byte);
  if (quoted && (ch == '"' || ch == '\\')) {
    const char escaped[2] = {'\\', ch};
    return put(std::string_view(escaped, 2));
  }
  put(std::string_view(&ch, 1));
}

}  // namespace

void PutEscaped(std::string_view text, TextEncoding encoding,
                FunctionRef<void(std::string_view)> put, bool quoted) {
  if (encoding == TextEncoding::kCp437) {
    // Every glyph of the code page lies outside U+0080..U+009F.
    for (char ch : text) {
      const auto byte = static_cast<std::uint8_t>(ch);
      if (byte < 0x80) {
        PutAscii(byte, put, quoted);
        continue;
      }
      const Utf8OfByte& glyph = kUtf8OfCp437Text[byte];
      put(std::string_view(reinterpret_cast<const char*>(glyph.bytes.data()), glyph.length));
    }
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      PutAscii(byte, put, quoted);
      ++i;
      continue;
    }
    std::size_t end = i;
    const std::optional<char32_t> character = DecodeUtf8At(text, end);
    if (character && (*character < 0x80 || *character > 0x9F)) {
      put(text.substr(i, end - i));
      i = end;
      continue;
    }
    // No character, or a C1 control: the bytes one by one.
    PutHex(byte, put);
    ++i;
  }
}

}  // namespace pc
