// UTF-8, the one encoder and decoder of both programs and their tools: a
// code point into its bytes, and bytes into code points one at a time, so
// that a character split across reads needs nothing special. The decoder is
// strict (no overlong form, surrogate or code point above U+10FFFF) or
// lenient (any continuation byte after a lead byte), as its user needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

inline constexpr std::size_t kUtf8MaxBytes = 4;

// Writes the UTF-8 form of a code point (at most U+10FFFF) into out and
// returns its length, 1 to 4.
constexpr std::size_t EncodeUtf8(char32_t code_point, char (&out)[kUtf8MaxBytes]) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

enum class Utf8Check : std::uint8_t {
  kStrict,   // only the shortest form of a code point that exists
  kLenient,  // any continuation byte after a lead byte
};

class Utf8Decoder {
 public:
  enum class Result : std::uint8_t {
    kMore,       // the byte began or continued a character: more must come
    kCharacter,  // the byte ended a character (an ASCII byte is one): code_point()
    kInvalid,    // the byte, between characters, starts none (a lone continuation byte)
    kBroken,     // the character begun cannot go on with this byte, which was not taken:
                 // the decoder is between characters again, for the byte to be fed anew
  };

  constexpr explicit Utf8Decoder(Utf8Check check = Utf8Check::kStrict) : check_(check) {}

  constexpr Result Take(std::uint8_t byte) {
    if (missing_ > 0) {
      if (byte < low_ || byte > high_) {
        Reset();
        return Result::kBroken;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
      low_ = 0x80;
      high_ = 0xBF;
      return --missing_ == 0 ? Result::kCharacter : Result::kMore;
    }
    if (byte < 0x80) {
      code_point_ = byte;
      return Result::kCharacter;
    }
    // A lead byte, and the range its first continuation byte must lie in.
    const bool strict = check_ == Utf8Check::kStrict;
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      missing_ = 1;
      code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      missing_ = 2;
      code_point_ = byte & 0x0Fu;
      if (strict && byte == 0xE0) low_ = 0xA0;   // no overlong form
      if (strict && byte == 0xED) high_ = 0x9F;  // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      missing_ = 3;
      code_point_ = byte & 0x07u;
      if (strict && byte == 0xF0) low_ = 0x90;   // no overlong form
      if (strict && byte == 0xF4) high_ = 0x8F;  // nothing above U+10FFFF
    } else {
      return Result::kInvalid;
    }
    return Result::kMore;
  }

  constexpr char32_t code_point() const { return code_point_; }
  // A character begun and not ended.
  constexpr bool InCharacter() const { return missing_ > 0; }
  constexpr void Reset() {
    missing_ = 0;
    code_point_ = 0;
  }
  constexpr bool operator==(const Utf8Decoder&) const = default;

 private:
  Utf8Check check_;
  int missing_ = 0;  // continuation bytes still to come
  char32_t code_point_ = 0;
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xBF;
};

// The character that begins at text[pos] of a whole text, pos moved past
// it; nullopt (pos unchanged) where the bytes there are not one.
constexpr std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t& pos,
                                               Utf8Check check = Utf8Check::kStrict) {
  Utf8Decoder decoder(check);
  for (std::size_t i = pos; i < text.size(); ++i) {
    switch (decoder.Take(static_cast<std::uint8_t>(text[i]))) {
      case Utf8Decoder::Result::kMore:
        continue;
      case Utf8Decoder::Result::kCharacter:
        pos = i + 1;
        return decoder.code_point();
      case Utf8Decoder::Result::kInvalid:
      case Utf8Decoder::Result::kBroken:
        return std::nullopt;
    }
  }
  return std::nullopt;  // cut inside a character
}

}  // namespace pc
