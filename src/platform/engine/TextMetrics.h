#pragma once
// How wide a text is, without a font renderer.
//
// The headless engine measures text by a fixed rule, so that layout decisions that depend on
// text width (fitting a translation into its button, labels that size themselves to their
// text) are the same on every machine: a character below U+0080 is half the font size wide,
// every other character (CJK, accented letters, other scripts) the full font size; a line is
// the font size high. Bytes that are not valid UTF-8 count one narrow character each.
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
