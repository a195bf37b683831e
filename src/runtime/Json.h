#pragma once
// JSON in the launcher: nlohmann::json values, read and written through these helpers.
//
// `decodeJson` is the launcher's everyday decode: it never throws and gives nothing for text
// that is not JSON. `decodeJsonStrict` is for the few places that must tell bad text apart
// and raise: it throws ScriptError naming what is wrong and where. Both refuse text nested
// deeper than `kMaxJsonDepth` (platform/JsonDecode.h) like text that is not JSON, so no value
// too deep to write or log is ever built. The encoders never throw:
// text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lk {

using Json = nlohmann::json;

std::optional<Json> decodeJson(std::string_view text);
Json decodeJsonStrict(std::string_view text);

// Compact form, no spaces: {"a":1,"b":[true,null]}
std::string encodeJson(const Json& value);
// Indented form for logs and files people read.
std::string encodeJsonPretty(const Json& value, int indent = 2);

}  // namespace lk
