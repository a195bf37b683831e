#pragma once
// How wide a text is, without a font renderer.
//
// The engine measures text by a fixed rule, so that layout decisions that depend on text width
// (fitting a translation into its button, labels that size themselves to their text) are the
// same on every machine and the same headless as in the window, whatever fonts are installed.
// The rule stays near what the window's fonts draw (the first font for Chinese and Latin, the
// Noto fonts for the other shipped scripts; checked against them by the tests), in font sizes:
// - a character below U+0080: a half;
// - a combining mark drawn on the letter before it (Unicode category Mn or Me) and a format
//   character such as a joiner (Cf): nothing;
// - Latin letters beyond ASCII, IPA, Greek and Cyrillic (U+0080 to U+02FF, U+0370 to U+052F),
//   and the Latin Extended Additional letters of Vietnamese and Greek Extended (U+1E00 to
//   U+1FFF): a half, as ASCII letters;
// - Thai: 0.55; Lao: 0.65;
// - Devanagari, Bengali, Gurmukhi, Gujarati and Oriya (U+0900 to U+0B7F): 0.55 a letter, 0.3 a
//   vowel sign that takes room of its own (Mc);
// - Myanmar (with its extensions): 0.8 a letter, 0.4 a spacing sign; Khmer: 0.7 and 0.4;
// - every other character (CJK, kana, Hangul, punctuation of the general and CJK blocks,
//   the other scripts): the full size.
// A line is the font size high. Bytes that are not valid UTF-8 count one narrow character each.
// The categories come from ICU's character data, which is fixed for a given Unicode version.
#include <cstddef>
#include <string_view>

#include "platform/engine/Types.h"

namespace lk::engine {

double measureTextWidth(std::string_view text, double fontSize);
Size measureText(std::string_view text, double fontSize);
// The number of characters (code points) of a UTF-8 text.
size_t countCharacters(std::string_view text);
// The first `n` characters of a UTF-8 text.
std::string_view firstCharacters(std::string_view text, size_t n);

}  // namespace lk::engine
