/*
 * Finds the shared constants object in the environment; if it is absent, its module is required
 * first and the lookup repeated.
 */
#include "launcherkit/downloader/downloader_def.h"

#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

std::string writableRoot() { return fileUtils().getWritablePath(); }

std::shared_ptr<downloader_def> downloaderDef() {
  if (auto d = env().get<downloader_def>("downloader_def")) return d;
  modules().require(kDownloaderDefModule);
  return env().get<downloader_def>("downloader_def");
}

}  // namespace lk
