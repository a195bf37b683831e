/*
 * Gives the downloader its build settings, a global switch and file contents, with an absent
 * setting or switch reading as false or as nothing.
 */
#include "launcherkit/downloader/BuildSettings.h"

#include <nlohmann/json.hpp>

#include "bootstrap/BuildConfigAccess.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"

namespace lk {

bool launcherKitDownloadOff() {
  auto cfg = buildConfig();
  if (!cfg || !cfg->is_object()) return false;
  auto it = cfg->find("DownloadLauncherKit");
  // The type test comes first because get<bool>() throws on other types; a text "false" or a 0
  // therefore does not count as off.
  return it != cfg->end() && it->is_boolean() && !it->get<bool>();
}

std::optional<std::string> hotUpdatePublicKey() {
  auto key = buildConfigText("HotUpdatePublicKey");
  if (!key || key->empty()) return std::nullopt;
  return key;
}

bool notNeedDownload() {
  auto v = env().get<bool>("NOT_NEED_DOWNLOAD");
  return v && *v;
}

std::optional<std::string> readThroughSearchPaths(const std::string& name) {
  return fileUtils().getStringFromFile(name);
}

}  // namespace lk
