#pragma once
// Filling the placeholders of a translated text.
//
// Format texts ("%d至%d位") come from translation tables, which are downloadable files, so
// they are never handed to printf: a table could hold "%s" or "%n" and make printf read or
// write memory that is not there. Here a text is a plain template: each "%d" takes the next
// number, in order, and every other character, '%' included, is copied as it stands.
//
// The check: a text whose count of "%d" differs from the count of numbers is refused
// (nothing), since it cannot be filled as its author meant. `TRFormat` then falls back to the
// source text, which is the launcher's own, so a damaged translation never shows garbage.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lk {

// The text with its "%d" placeholders filled, or nothing when their count does not match.
std::optional<std::string> formatText(std::string_view text, std::span<const int64_t> numbers);

// TR(source) filled with the numbers; when the translation does not fit the numbers, logs
// "translation does not fit its placeholders:" with the source text and fills the source.
std::string TRFormat(std::string_view source, std::initializer_list<int64_t> numbers);

}  // namespace lk
