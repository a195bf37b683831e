/*
 * Both decoders hand the text to parseJsonText and differ in what a failure becomes; both encoders
 * are one dump call with different indents.
 */
#include "runtime/Json.h"

#include "platform/JsonDecode.h"
#include "runtime/Traceback.h"

namespace lk {

std::optional<Json> decodeJson(std::string_view text) { return parseJsonText(text); }

Json decodeJsonStrict(std::string_view text) {
  std::string why;
  auto value = parseJsonText(text, &why);
  // Raise does not return, so the dereference below has a value.
  if (!value) Raise("json decode failed: " + why);
  return std::move(*value);
}

std::string encodeJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encodeJsonPretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lk
