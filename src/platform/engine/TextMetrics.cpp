/*
 * Measures, counts and cuts UTF-8 text by stepping through it with one shared helper, so all the
 * results agree on where a character begins.
 */
#include "platform/engine/TextMetrics.h"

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

}  // namespace

double measureTextWidth(std::string_view text, double fontSize) {
  double w = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = sequenceLength(text, i);
    // At font size 20, an "a" followed by one CJK character gives 10 + 20 = 30.
    w += (n == 1 ? 0.5 : 1.0) * fontSize;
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
