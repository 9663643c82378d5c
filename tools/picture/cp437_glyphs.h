// The CP437 screen glyphs as Unicode, so that the picture's text layer can be
// written and viewed in an ordinary UTF-8 editor and still name exact bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace picture {

struct Cp437Glyph {
  std::uint8_t byte = 0;
  char32_t glyph = 0;
};

// Every byte whose glyph is not the ASCII character of the same code. 0x00 and
// 0xFF are left out on purpose: both show as blanks and would hide in the layer
// as something that looks like a space but is not 0x20.
inline constexpr std::array<Cp437Glyph, 159> kCp437Glyphs = {{
    {0x01, U'\u263A'},  // ☺ white smiling face
    {0x02, U'\u263B'},  // ☻ black smiling face
    {0x03, U'\u2665'},  // ♥ black heart suit
    {0x04, U'\u2666'},  // ♦ black diamond suit
    {0x05, U'\u2663'},  // ♣ black club suit
    {0x06, U'\u2660'},  // ♠ black spade suit
    {0x07, U'\u2022'},  // • bullet
    {0x08, U'\u25D8'},  // ◘ inverse bullet
    {0x09, U'\u25CB'},  // ○ white circle
    {0x0A, U'\u25D9'},  // ◙ inverse white circle
    {0x0B, U'\u2642'},  // ♂ male sign
    {0x0C, U'\u2640'},  // ♀ female sign
    {0x0D, U'\u266A'},  // ♪ eighth note
    {0x0E, U'\u266B'},  // ♫ beamed eighth notes
    {0x0F, U'\u263C'},  // ☼ white sun with rays
    {0x10, U'\u25BA'},  // ► black right-pointing pointer
    {0x11, U'\u25C4'},  // ◄ black left-pointing pointer
    {0x12, U'\u2195'},  // ↕ up down arrow
    {0x13, U'\u203C'},  // ‼ double exclamation mark
    {0x14, U'\u00B6'},  // ¶ pilcrow sign
    {0x15, U'\u00A7'},  // § section sign
    {0x16, U'\u25AC'},  // ▬ black rectangle
    {0x17, U'\u21A8'},  // ↨ up down arrow with base
    {0x18, U'\u2191'},  // ↑ upwards arrow
    {0x19, U'\u2193'},  // ↓ downwards arrow
    {0x1A, U'\u2192'},  // → rightwards arrow
    {0x1B, U'\u2190'},  // ← leftwards arrow
    {0x1C, U'\u221F'},  // ∟ right angle
    {0x1D, U'\u2194'},  // ↔ left right arrow
    {0x1E, U'\u25B2'},  // ▲ black up-pointing triangle
    {0x1F, U'\u25BC'},  // ▼ black down-pointing triangle
    {0x7F, U'\u2302'},  // ⌂ house
    {0x80, U'\u00C7'},  // Ç latin capital letter c with cedilla
    {0x81, U'\u00FC'},  // ü latin small letter u with diaeresis
    {0x82, U'\u00E9'},  // é latin small letter e with acute
    {0x83, U'\u00E2'},  // â latin small letter a with circumflex
    {0x84, U'\u00E4'},  // ä latin small letter a with diaeresis
    {0x85, U'\u00E0'},  // à latin small letter a with grave
    {0x86, U'\u00E5'},  // å latin small letter a with ring above
    {0x87, U'\u00E7'},  // ç latin small letter c with cedilla
    {0x88, U'\u00EA'},  // ê latin small letter e with circumflex
    {0x89, U'\u00EB'},  // ë latin small letter e with diaeresis
    {0x8A, U'\u00E8'},  // è latin small letter e with grave
    {0x8B, U'\u00EF'},  // ï latin small letter i with diaeresis
    {0x8C, U'\u00EE'},  // î latin small letter i with circumflex
    {0x8D, U'\u00EC'},  // ì latin small letter i with grave
    {0x8E, U'\u00C4'},  // Ä latin capital letter a with diaeresis
    {0x8F, U'\u00C5'},  // Å latin capital letter a with ring above
    {0x90, U'\u00C9'},  // É latin capital letter e with acute
    {0x91, U'\u00E6'},  // æ latin small letter ae
    {0x92, U'\u00C6'},  // Æ latin capital letter ae
    {0x93, U'\u00F4'},  // ô latin small letter o with circumflex
    {0x94, U'\u00F6'},  // ö latin small letter o with diaeresis
    {0x95, U'\u00F2'},  // ò latin small letter o with grave
    {0x96, U'\u00FB'},  // û latin small letter u with circumflex
    {0x97, U'\u00F9'},  // ù latin small letter u with grave
    {0x98, U'\u00FF'},  // ÿ latin small letter y with diaeresis
    {0x99, U'\u00D6'},  // Ö latin capital letter o with diaeresis
    {0x9A, U'\u00DC'},  // Ü latin capital letter u with diaeresis
    {0x9B, U'\u00A2'},  // ¢ cent sign
    {0x9C, U'\u00A3'},  // £ pound sign
    {0x9D, U'\u00A5'},  // ¥ yen sign
    {0x9E, U'\u20A7'},  // ₧ peseta sign
    {0x9F, U'\u0192'},  // ƒ latin small letter f with hook
    {0xA0, U'\u00E1'},  // á latin small letter a with acute
    {0xA1, U'\u00ED'},  // í latin small letter i with acute
    {0xA2, U'\u00F3'},  // ó latin small letter o with acute
    {0xA3, U'\u00FA'},  // ú latin small letter u with acute
    {0xA4, U'\u00F1'},  // ñ latin small letter n with tilde
    {0xA5, U'\u00D1'},  // Ñ latin capital letter n with tilde
    {0xA6, U'\u00AA'},  // ª feminine ordinal indicator
    {0xA7, U'\u00BA'},  // º masculine ordinal indicator
    {0xA8, U'\u00BF'},  // ¿ inverted question mark
    {0xA9, U'\u2310'},  // ⌐ reversed not sign
    {0xAA, U'\u00AC'},  // ¬ not sign
    {0xAB, U'\u00BD'},  // ½ vulgar fraction one half
    {0xAC, U'\u00BC'},  // ¼ vulgar fraction one quarter
    {0xAD, U'\u00A1'},  // ¡ inverted exclamation mark
    {0xAE, U'\u00AB'},  // « left-pointing double angle quotation mark
    {0xAF, U'\u00BB'},  // » right-pointing double angle quotation mark
    {0xB0, U'\u2591'},  // ░ light shade
    {0xB1, U'\u2592'},  // ▒ medium shade
    {0xB2, U'\u2593'},  // ▓ dark shade
    {0xB3, U'\u2502'},  // │ box drawings light vertical
    {0xB4, U'\u2524'},  // ┤ box drawings light vertical and left
    {0xB5, U'\u2561'},  // ╡ box drawings vertical single and left double
    {0xB6, U'\u2562'},  // ╢ box drawings vertical double and left single
    {0xB7, U'\u2556'},  // ╖ box drawings down double and left single
    {0xB8, U'\u2555'},  // ╕ box drawings down single and left double
    {0xB9, U'\u2563'},  // ╣ box drawings double vertical and left
    {0xBA, U'\u2551'},  // ║ box drawings double vertical
    {0xBB, U'\u2557'},  // ╗ box drawings double down and left
    {0xBC, U'\u255D'},  // ╝ box drawings double up and left
    {0xBD, U'\u255C'},  // ╜ box drawings up double and left single
    {0xBE, U'\u255B'},  // ╛ box drawings up single and left double
    {0xBF, U'\u2510'},  // ┐ box drawings light down and left
    {0xC0, U'\u2514'},  // └ box drawings light up and right
    {0xC1, U'\u2534'},  // ┴ box drawings light up and horizontal
    {0xC2, U'\u252C'},  // ┬ box drawings light down and horizontal
    {0xC3, U'\u251C'},  // ├ box drawings light vertical and right
    {0xC4, U'\u2500'},  // ─ box drawings light horizontal
    {0xC5, U'\u253C'},  // ┼ box drawings light vertical and horizontal
    {0xC6, U'\u255E'},  // ╞ box drawings vertical single and right double
    {0xC7, U'\u255F'},  // ╟ box drawings vertical double and right single
    {0xC8, U'\u255A'},  // ╚ box drawings double up and right
    {0xC9, U'\u2554'},  // ╔ box drawings double down and right
    {0xCA, U'\u2569'},  // ╩ box drawings double up and horizontal
    {0xCB, U'\u2566'},  // ╦ box drawings double down and horizontal
    {0xCC, U'\u2560'},  // ╠ box drawings double vertical and right
    {0xCD, U'\u2550'},  // ═ box drawings double horizontal
    {0xCE, U'\u256C'},  // ╬ box drawings double vertical and horizontal
    {0xCF, U'\u2567'},  // ╧ box drawings up single and horizontal double
    {0xD0, U'\u2568'},  // ╨ box drawings up double and horizontal single
    {0xD1, U'\u2564'},  // ╤ box drawings down single and horizontal double
    {0xD2, U'\u2565'},  // ╥ box drawings down double and horizontal single
    {0xD3, U'\u2559'},  // ╙ box drawings up double and right single
    {0xD4, U'\u2558'},  // ╘ box drawings up single and right double
    {0xD5, U'\u2552'},  // ╒ box drawings down single and right double
    {0xD6, U'\u2553'},  // ╓ box drawings down double and right single
    {0xD7, U'\u256B'},  // ╫ box drawings vertical double and horizontal single
    {0xD8, U'\u256A'},  // ╪ box drawings vertical single and horizontal double
    {0xD9, U'\u2518'},  // ┘ box drawings light up and left
    {0xDA, U'\u250C'},  // ┌ box drawings light down and right
    {0xDB, U'\u2588'},  // █ full block
    {0xDC, U'\u2584'},  // ▄ lower half block
    {0xDD, U'\u258C'},  // ▌ left half block
    {0xDE, U'\u2590'},  // ▐ right half block
    {0xDF, U'\u2580'},  // ▀ upper half block
    {0xE0, U'\u03B1'},  // α greek small letter alpha
    {0xE1, U'\u00DF'},  // ß latin small letter sharp s
    {0xE2, U'\u0393'},  // Γ greek capital letter gamma
    {0xE3, U'\u03C0'},  // π greek small letter pi
    {0xE4, U'\u03A3'},  // Σ greek capital letter sigma
    {0xE5, U'\u03C3'},  // σ greek small letter sigma
    {0xE6, U'\u00B5'},  // µ micro sign
    {0xE7, U'\u03C4'},  // τ greek small letter tau
    {0xE8, U'\u03A6'},  // Φ greek capital letter phi
    {0xE9, U'\u0398'},  // Θ greek capital letter theta
    {0xEA, U'\u03A9'},  // Ω greek capital letter omega
    {0xEB, U'\u03B4'},  // δ greek small letter delta
    {0xEC, U'\u221E'},  // ∞ infinity
    {0xED, U'\u03C6'},  // φ greek small letter phi
    {0xEE, U'\u03B5'},  // ε greek small letter epsilon
    {0xEF, U'\u2229'},  // ∩ intersection
    {0xF0, U'\u2261'},  // ≡ identical to
    {0xF1, U'\u00B1'},  // ± plus-minus sign
    {0xF2, U'\u2265'},  // ≥ greater-than or equal to
    {0xF3, U'\u2264'},  // ≤ less-than or equal to
    {0xF4, U'\u2320'},  // ⌠ top half integral
    {0xF5, U'\u2321'},  // ⌡ bottom half integral
    {0xF6, U'\u00F7'},  // ÷ division sign
    {0xF7, U'\u2248'},  // ≈ almost equal to
    {0xF8, U'\u00B0'},  // ° degree sign
    {0xF9, U'\u2219'},  // ∙ bullet operator
    {0xFA, U'\u00B7'},  // · middle dot
    {0xFB, U'\u221A'},  // √ square root
    {0xFC, U'\u207F'},  // ⁿ superscript latin small letter n
    {0xFD, U'\u00B2'},  // ² superscript two
    {0xFE, U'\u25A0'},  // ■ black square
}};

// The byte that shows `glyph` on the PC's text screen, if there is one.
constexpr std::optional<std::uint8_t> Cp437FromUnicode(char32_t glyph) {
  if (glyph >= 0x20 && glyph <= 0x7E) return static_cast<std::uint8_t>(glyph);
  for (const Cp437Glyph& entry : kCp437Glyphs)
    if (entry.glyph == glyph) return entry.byte;
  return std::nullopt;
}

// A glyph listed twice, or a byte listed twice or inside the ASCII range, would
// make the mapping ambiguous.
constexpr bool GlyphTableIsOneToOne() {
  for (std::size_t i = 0; i < kCp437Glyphs.size(); ++i) {
    const Cp437Glyph& a = kCp437Glyphs[i];
    if (a.byte == 0x00 || a.byte == 0xFF || (a.byte >= 0x20 && a.byte <= 0x7E)) return false;
    if (a.glyph >= 0x20 && a.glyph <= 0x7E) return false;
    for (std::size_t j = i + 1; j < kCp437Glyphs.size(); ++j)
      if (a.byte == kCp437Glyphs[j].byte || a.glyph == kCp437Glyphs[j].glyph) return false;
  }
  return true;
}
static_assert(GlyphTableIsOneToOne());

}  // namespace picture
