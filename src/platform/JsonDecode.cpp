#include "platform/JsonDecode.h"

namespace lk {

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // Unbalanced closers make the text invalid; the parser says so.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::string jsonTooDeepReason() {
  return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

std::optional<nlohmann::json> parseJsonText(std::string_view text, std::string* error) {
  if (!jsonNestingWithin(text)) {
    if (error) *error = jsonTooDeepReason();
    return std::nullopt;
  }
  try {
    if (!error) {
      auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded()) return std::nullopt;
      return value;
    }
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    // Only running out of memory gets here; for the caller that is text it cannot use.
    if (error) *error = "out of memory";
  }
  return std::nullopt;
}

}  // namespace lk
