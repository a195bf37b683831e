#include "platform/engine/TextMetrics.h"

#include <unicode/uchar.h>

#include <array>

namespace lk::engine {

namespace {

// The length of the UTF-8 sequence starting at `i`, or 1 for a byte that starts none.
size_t sequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 falls through to 1.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts byte by byte.
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// The code point of a valid sequence of `n` bytes at `i`.
char32_t decodeAt(std::string_view s, size_t i, size_t n) {
  const auto b = static_cast<unsigned char>(s[i]);
  char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// The blocks whose characters are narrower than the full font size, with the width of a letter
// and of a spacing vowel sign (a combining mark that takes room of its own), in font sizes.
// They follow what the fonts draw in words, at 20 to 40 pixels: the Latin, Greek and Cyrillic
// letters of the first font are about as wide as its ASCII letters. The Noto fonts draw a Thai
// letter at 0.5 to 0.6 of the size and a Lao letter at about 0.7; a Devanagari or Bengali
// letter alone at about 0.65, but words at about 0.55 a letter, since conjuncts join two
// consonants into little more than one, with spacing vowel signs at 0.27 to 0.37; a Myanmar
// letter at about 0.8 and a Khmer letter at about 0.7, both with spacing signs at about 0.4.
struct Block {
  char32_t first, last;
  double letter, spacingMark;
};
constexpr std::array<Block, 10> kNarrowBlocks = {{
    {0x0080, 0x02FF, 0.5, 0.5},    // Latin-1 Supplement, Latin Extended A and B, IPA, modifiers
    {0x0370, 0x052F, 0.5, 0.5},    // Greek, Cyrillic
    {0x0900, 0x0B7F, 0.55, 0.3},   // Devanagari, Bengali, Gurmukhi, Gujarati, Oriya
    {0x0E00, 0x0E7F, 0.55, 0.55},  // Thai
    {0x0E80, 0x0EFF, 0.65, 0.65},  // Lao
    {0x1000, 0x109F, 0.8, 0.4},    // Myanmar
    {0x1780, 0x17FF, 0.7, 0.4},    // Khmer
    {0x1E00, 0x1FFF, 0.5, 0.5},    // Latin Extended Additional (Vietnamese), Greek Extended
    {0xA9E0, 0xA9FF, 0.8, 0.4},    // Myanmar Extended B
    {0xAA60, 0xAA7F, 0.8, 0.4},    // Myanmar Extended A
}};

// The width of one character, in font sizes.
double characterWidth(char32_t cp) {
  if (cp < 0x80) return 0.5;
  const auto category = u_charType(static_cast<UChar32>(cp));
  // Marks drawn over, under or through the letter before them, and the joiners and other
  // format characters, take no room of their own.
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
    return 0;
  for (const auto& b : kNarrowBlocks)
    if (cp >= b.first && cp <= b.last)
      return category == U_COMBINING_SPACING_MARK ? b.spacingMark : b.letter;
  return 1;
}

}  // namespace

double measureTextWidth(std::string_view text, double fontSize) {
  double w = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    w += (n == 1 ? 0.5 : characterWidth(decodeAt(text, i, n))) * fontSize;
    i += n;
  }
  return w;
}

Size measureText(std::string_view text, double fontSize) {
  return {measureTextWidth(text, fontSize), text.empty() ? 0.0 : fontSize};
}

size_t countCharacters(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += sequenceLength(text, i)) ++count;
  return count;
}

std::string_view firstCharacters(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < text.size(); ++k) i += sequenceLength(text, i);
  return text.substr(0, i);
}

}  // namespace lk::engine
