#pragma once
// The packaging configuration `BuildConfig` as the host bridge, Device and the analytics
// back-ends read it.
//
// The global `BuildConfig` is the JSON object decoded from "bootstrap/src/BuildConfig.json"
// (an empty object when the file is missing or not an object), kept in the Env slot
// "BuildConfig" as a nlohmann::json. The start-up shell sets it; tests feed it here. Its
// access token, keys and secrets are read only through these functions and must never be
// logged, dumped or reported.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lk {

inline constexpr const char* kBuildConfigSlot = "BuildConfig";

// The global table, or nothing while the shell has not read the packaging configuration.
std::shared_ptr<const nlohmann::json> buildConfig();
void setBuildConfig(nlohmann::json config);

// The text under `key`, or nothing when there is no table, no such key or no text there.
std::optional<std::string> buildConfigText(const std::string& key);

}  // namespace lk
