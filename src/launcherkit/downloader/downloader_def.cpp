#include "launcherkit/downloader/downloader_def.h"

#include "platform/assets/AssetFiles.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {
// TODO(platsvc): the writable path comes from FileUtils once it lands.
std::string gWritableRoot = "/tmp/launcher-writable/";
}  // namespace

void setWritableRootForDownloader(std::string root) { gWritableRoot = assets::withSlash(std::move(root)); }

std::string writableRoot() { return gWritableRoot; }

std::shared_ptr<downloader_def> downloaderDef() {
  if (auto d = env().get<downloader_def>("downloader_def")) return d;
  modules().require(kDownloaderDefModule);
  return env().get<downloader_def>("downloader_def");
}

}  // namespace lk
