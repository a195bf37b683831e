#include "launcherkit/downloader/DamagedFiles.h"

#include <filesystem>

#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "platform/assets/Manifest.h"
#include "platform/fs/UnreadableFiles.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

namespace {

namespace fs = std::filesystem;

// The root of every storage folder: the downloader's own setting when it is loaded.
std::string downloadRoot() {
  if (auto def = env().get<downloader_def>("downloader_def")) return def->WritablePath;
  return writableRoot() + "download/";
}

// How many components of `path` lie below `folder`: 0 when it is not inside it.
size_t depthBelow(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the final "/" of the folder
    if (p == path.end() || *p != *f) return 0;
  }
  size_t n = 0;
  for (; p != path.end(); ++p)
    if (!p->empty()) ++n;
  return n;
}

void onUnreadableFile(const std::string& fullPath) { forgetCheckedPackageOfFile(fullPath); }

}  // namespace

bool forgetCheckedPackage(const std::string& module) {
  auto record = env().get<hotfixJson>("hotfixJson");
  if (!record || !record->GetCheckedMd5(module)) return false;
  if (!record->SetCheckedMd5(module, false)) {
    print("cannot save hotfix.json; the next start does not check " + module + " again");
    return false;
  }
  return true;
}

std::string forgetCheckedPackageOfFile(const std::string& fullPath) {
  auto record = env().get<hotfixJson>("hotfixJson");
  if (!record || fullPath.empty() || fullPath.front() != '/') return {};
  // Made normal as text only: "a/../b" names b, and a link is never followed (a link inside
  // a storage folder is a file of that folder, wherever it points).
  const fs::path file = fs::path(fullPath).lexically_normal();
  const fs::path root = fs::path(downloadRoot()).lexically_normal();
  std::string module;
  size_t best = 0;  // components of the storage folder: the innermost folder wins
  for (const auto& [key, entry] : record->local_infos.items()) {
    if (!entry.is_object()) continue;
    auto it = entry.find("downloadpath");
    if (it == entry.end() || !it->is_string()) continue;
    const std::string downloadpath = it->get<std::string>();
    if (!assets::isSafeAssetPath(downloadpath)) continue;
    const fs::path folder = (root / downloadpath).lexically_normal();
    if (depthBelow(file, folder) == 0) continue;
    const size_t size = static_cast<size_t>(std::distance(folder.begin(), folder.end()));
    if (module.empty() || size > best) {
      module = key;
      best = size;
    }
  }
  if (module.empty() || !forgetCheckedPackage(module)) return {};
  print("package " + module + " cannot use " + fullPath + ": the next update checks every file");
  return module;
}

void watchUnreadableFiles() { setUnreadableFileListener(&onUnreadableFile); }

void stopWatchingUnreadableFiles() { setUnreadableFileListener(nullptr); }

}  // namespace lk
