#include "launcherkit/downloader/init.h"

#include <any>
#include <memory>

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
  mc.registerLoader(kHotfixJsonModule, [](const std::string&) { return std::any(true); });
}

}  // namespace lk
