#include "launcherkit/downloader/init.h"

#include <any>
#include <memory>

#include "bootstrap/ReportSources.h"
#include "launcherkit/downloader/DamagedFiles.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/DownloadTask.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

const std::array<const char*, 5> kDownloaderModules = {kDownloaderInitModule, kDownloaderDefModule,
                                                       kDownloadManagerModule, kDownloadTaskModule,
                                                       kHotfixJsonModule};

namespace {

// What the error report adds as the package versions: the `version` of the module's entry in
// the local record of the current `hotfixJson` (what this device has, not what a manifest or
// the server says); nothing while there is no record, or the entry has no version.
std::optional<std::string> recordedVersion(const std::string& module) {
  auto record = env().get<hotfixJson>("hotfixJson");
  if (!record) return std::nullopt;
  const nlohmann::json entry = record->GetLocalInfosByModule(module);
  auto it = entry.find("version");
  if (it == entry.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

void registerDownloaderModules() {
  auto& mc = modules();
  mc.registerLoader(kDownloaderDefModule, [](const std::string&) {
    auto def = std::make_shared<downloader_def>();
    def->WritablePath = writableRoot() + "download/";
    env().set("downloader_def", def);
    return std::any(def);
  });
  mc.registerLoader(kDownloadManagerModule, [](const std::string&) {
    saveManifest();
    auto mgr = std::make_shared<DownloadManager>();
    env().set("sDownloadMgr", mgr);
    return std::any(mgr);
  });
  mc.registerLoader(kDownloaderInitModule, [](const std::string&) {
    modules().require(kDownloaderDefModule);
    modules().require(kDownloadManagerModule);
    // From now on a stored file that the app cannot use makes its module's next update
    // check every file.
    watchUnreadableFiles();
    return std::any(true);
  });
  // Class modules: loading them makes the class available; their value is only a marker.
  mc.registerLoader(kDownloadTaskModule, [](const std::string&) { return std::any(true); });
  mc.registerLoader(kHotfixJsonModule, [](const std::string&) {
    reportSources().localVersion = recordedVersion;
    return std::any(true);
  });
}

}  // namespace lk
