// The one UTF-8 coder: code points into bytes, and bytes back one at a time,
// strict or lenient, with what a broken or invalid byte gives.
#include "pc/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

TEST(Utf8, EncodesEveryLength) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {U'ä', "\xC3\xA4"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'▀', "\xE2\x96\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    char out[kUtf8MaxBytes];
    EXPECT_EQ(std::string(out, EncodeUtf8(c.code_point, out)), c.bytes);
  }
}

// Each byte fed in turn: what the decoder says, C for a character (with its
// code point after it in the list of code points), M more, I invalid, B
// broken (that byte then fed again).
std::string Feed(std::string_view bytes, Utf8Check check, std::vector<char32_t>* code_points) {
  Utf8Decoder decoder(check);
  std::string results;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    switch (decoder.Take(static_cast<std::uint8_t>(bytes[i]))) {
      case Utf8Decoder::Result::kMore:
        results += 'M';
        break;
      case Utf8Decoder::Result::kCharacter:
        results += 'C';
        code_points->push_back(decoder.code_point());
        break;
      case Utf8Decoder::Result::kInvalid:
        results += 'I';
        break;
      case Utf8Decoder::Result::kBroken:
        results += 'B';
        --i;
        break;
    }
  }
  return results;
}

TEST(Utf8, DecodesStrictlyOrLeniently) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* strict;
    const char* lenient;
    std::vector<char32_t> strict_code_points;
  };
  const Case cases[] = {
      {"ASCII and a two-byte letter", "a\xC3\xA4", "CMC", "CMC", {U'a', U'ä'}},
      {"a four-byte character", "\xF0\x9F\x98\x80", "MMMC", "MMMC", {0x1F600}},
      {"a lone continuation byte", "\x80", "I", "I", {}},
      {"an overlong lead", "\xC0\xAF", "II", "II", {}},
      {"a lead past U+10FFFF", "\xF5", "I", "I", {}},
      {"a character cut by ASCII",
       "\xE2\x96"
       "a",
       "MMBC",
       "MMBC",
       {U'a'}},
      {"an overlong three-byte form", "\xE0\x80\xAF", "MBII", "MMC", {}},
      {"a surrogate", "\xED\xA0\x80", "MBII", "MMC", {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "MBIII", "MMMC", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char32_t> strict;
    std::vector<char32_t> lenient;
    EXPECT_EQ(Feed(c.bytes, Utf8Check::kStrict, &strict), c.strict);
    EXPECT_EQ(strict, c.strict_code_points);
    EXPECT_EQ(Feed(c.bytes, Utf8Check::kLenient, &lenient), c.lenient);
  }
}

TEST(Utf8, DecodesOneCharacterOfAWholeText) {
  std::size_t pos = 1;
  EXPECT_EQ(DecodeUtf8At("x\xE2\x94\x82y", pos), U'│');
  EXPECT_EQ(pos, 4u);
  pos = 0;
  EXPECT_EQ(DecodeUtf8At("\xE2\x94", pos), std::nullopt) << "cut inside the character";
  EXPECT_EQ(pos, 0u);
}

}  // namespace
}  // namespace pc
