#include "runtime/Json.h"

#include "runtime/Traceback.h"

namespace lk {

std::optional<Json> decodeJson(std::string_view text) {
  try {
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
  } catch (...) {
    // Only running out of memory can get here; for the caller that is text it cannot use.
    return std::nullopt;
  }
}

Json decodeJsonStrict(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    Raise(std::string("json decode failed: ") + e.what());
  }
}

std::string encodeJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encodeJsonPretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lk
