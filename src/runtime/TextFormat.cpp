/*
 * Fills number placeholders in one pass, refusing a mismatch in either direction. TRFormat tries
 * the translation, then the source, and as a last resort returns the source unfilled.
 */
#include "runtime/TextFormat.h"

#include <vector>

#include "runtime/Log.h"
#include "runtime/Translate.h"

namespace lk {

std::optional<std::string> formatText(std::string_view text, std::span<const int64_t> numbers) {
  std::string out;
  out.reserve(text.size() + numbers.size() * 4);
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // There is no escape: "%%d" with 5 gives "%5", as the first '%' is copied and the "%d" after
    // it is filled.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
      if (next == numbers.size()) return std::nullopt;
      out += std::to_string(numbers[next++]);
      ++i;
      continue;
    }
    out += text[i];
  }
  if (next != numbers.size()) return std::nullopt;
  return out;
}

std::string TRFormat(std::string_view source, std::initializer_list<int64_t> numbers) {
  std::span<const int64_t> nums(numbers.begin(), numbers.size());
  std::string translated = TR(source);
  if (auto filled = formatText(translated, nums)) return *filled;
  print("translation does not fit its placeholders:", source);
  if (auto filled = formatText(source, nums)) return *filled;
  return std::string(source);
}

}  // namespace lk
