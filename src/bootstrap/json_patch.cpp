/*
 * A single flag, set by `load` and not cleared here, moves `decode` from the raising
 * `decodeJsonStrict` over to `decodeJson`; `old_decode` ignores it.
 */
#include "bootstrap/json_patch.h"

#include "runtime/Json.h"

namespace lk::json_patch {

namespace {
bool gApplied = false;
}

void load() { gApplied = true; }
bool applied() { return gApplied; }

std::optional<nlohmann::json> decode(std::string_view text) {
  if (!gApplied) return decodeJsonStrict(text);
  return decodeJson(text);
}

nlohmann::json old_decode(std::string_view text) { return decodeJsonStrict(text); }

}  // namespace lk::json_patch
