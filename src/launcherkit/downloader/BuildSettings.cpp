#include "launcherkit/downloader/BuildSettings.h"

#include <nlohmann/json.hpp>

#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"

namespace lk {

namespace {
std::shared_ptr<nlohmann::json> buildConfig() { return env().get<nlohmann::json>("BuildConfig"); }
}  // namespace

bool launcherKitDownloadOff() {
  auto cfg = buildConfig();
  if (!cfg || !cfg->is_object()) return false;
  auto it = cfg->find("DownloadLauncherKit");
  return it != cfg->end() && it->is_boolean() && !it->get<bool>();
}

std::optional<std::string> hotUpdatePublicKey() {
  auto cfg = buildConfig();
  if (!cfg || !cfg->is_object()) return std::nullopt;
  auto it = cfg->find("HotUpdatePublicKey");
  if (it == cfg->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

bool notNeedDownload() {
  auto v = env().get<bool>("NOT_NEED_DOWNLOAD");
  return v && *v;
}

std::optional<std::string> readThroughSearchPaths(const std::string& name) {
  return fileUtils().getStringFromFile(name);
}

}  // namespace lk
