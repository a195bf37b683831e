/*
 * Keeps one JSON table in an Env slot and reads texts from it; no table, a table that is not an
 * object, an absent key and a number under the key all read as nothing.
 */
#include "bootstrap/BuildConfigAccess.h"

#include "runtime/Env.h"

namespace lk {

std::shared_ptr<const nlohmann::json> buildConfig() {
  return env().get<nlohmann::json>(kBuildConfigSlot);
}

void setBuildConfig(nlohmann::json config) {
  env().set(kBuildConfigSlot, std::make_shared<nlohmann::json>(std::move(config)));
}

std::optional<std::string> buildConfigText(const std::string& key) {
  auto cfg = buildConfig();
  if (!cfg || !cfg->is_object()) return std::nullopt;
  auto it = cfg->find(key);
  if (it == cfg->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace lk
