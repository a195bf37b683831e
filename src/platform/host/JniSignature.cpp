/*
 * Parses a signature text into type codes, then checks call arguments and host answers against
 * them. Parsing eats the text from the front, one code at a time, and succeeds only when nothing
 * is left over. Arguments are matched more loosely than results: an integer fits a float argument
 * but not a float result.
 */
#include "platform/host/JniSignature.h"

namespace lk::bridge {

namespace {

constexpr std::string_view kStringCode = "Ljava/lang/String;";

// Cuts one code off the front of s and returns its type; on failure s is left as it was.
std::optional<JniType> takeCode(std::string_view& s, bool allowVoid) {
  if (s.empty()) return std::nullopt;
  switch (s.front()) {
    case 'I':
      s.remove_prefix(1);
      return JniType::Int;
    case 'F':
      s.remove_prefix(1);
      return JniType::Float;
    case 'Z':
      s.remove_prefix(1);
      return JniType::Bool;
    case 'V':
      if (!allowVoid) return std::nullopt;
      s.remove_prefix(1);
      return JniType::Void;
    case 'L':
      // substr stops at the end of the text, so a short "Ljava" compares unequal instead of
      // throwing.
      if (s.substr(0, kStringCode.size()) != kStringCode) return std::nullopt;
      s.remove_prefix(kStringCode.size());
      return JniType::String;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<JniSignature> JniSignature::parse(std::string_view sig) {
  if (sig.empty() || sig.front() != '(') return std::nullopt;
  sig.remove_prefix(1);
  JniSignature out;
  while (!sig.empty() && sig.front() != ')') {
    auto t = takeCode(sig, false);
    if (!t) return std::nullopt;
    out.args.push_back(*t);
  }
  // The text ran out before the closing bracket, as in "(I".
  if (sig.empty()) return std::nullopt;
  sig.remove_prefix(1);  // ')'
  auto r = takeCode(sig, true);
  if (!r || !sig.empty()) return std::nullopt;
  out.result = *r;
  return out;
}

bool JniSignature::accepts(const JniArgs& given) const {
  if (given.size() != args.size()) return false;
  for (size_t i = 0; i < args.size(); ++i) {
    const JniArg& a = given[i];
    bool fits = false;
    switch (args[i]) {
      case JniType::String:
        fits = std::holds_alternative<std::string>(a);
        break;
      case JniType::Int:
        fits = std::holds_alternative<int>(a) || std::holds_alternative<TextCallback>(a);
        break;
      case JniType::Float:
        fits = std::holds_alternative<float>(a) || std::holds_alternative<int>(a);
        break;
      case JniType::Bool:
        fits = std::holds_alternative<bool>(a);
        break;
      // parse never yields this for an argument, but args is public and can be filled by hand.
      case JniType::Void:
        fits = false;
        break;
    }
    if (!fits) return false;
  }
  return true;
}

bool JniSignature::fitsResult(const JniValue& v) const {
  switch (result) {
    case JniType::String:
      return std::holds_alternative<std::string>(v);
    case JniType::Int:
      return std::holds_alternative<int>(v);
    case JniType::Float:
      return std::holds_alternative<float>(v);
    case JniType::Bool:
      return std::holds_alternative<bool>(v);
    case JniType::Void:
      return std::holds_alternative<std::monostate>(v);
  }
  return false;
}

}  // namespace lk::bridge
