#pragma once
// The decode patch (module `bootstrap.src.json_patch`): the JSON decode the launcher's
// scripts call never raises; text that is not JSON decodes to nothing. The strict decode stays
// reachable as `old_decode`, which the login flow uses to test a text. Loading the module
// again (the package loads its own copy) changes nothing: the patch is applied once a run.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace lk::json_patch {

void load();
bool applied();

// The patched decode: nothing for text that is not JSON.
std::optional<nlohmann::json> decode(std::string_view text);
// The original decode: raises (ScriptError) on text that is not JSON.
nlohmann::json old_decode(std::string_view text);

}  // namespace lk::json_patch
