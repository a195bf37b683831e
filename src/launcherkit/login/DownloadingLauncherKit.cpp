#include "launcherkit/login/DownloadingLauncherKit.h"

#include <any>
#include <memory>

#include "bootstrap/LoadingLayer.h"
#include "bootstrap/utils_ui.h"
#include "catalog/CatalogueLoader.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/const_def.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/login/NavigationUrl.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

constexpr const char* kModule = "launcherkit.src.login.DownloadingLauncherKit";
const std::string kKey = kLauncherKitModuleKey;

std::shared_ptr<hotfixJson> record() { return env().get<hotfixJson>("hotfixJson"); }

std::string textOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// What one attempt's callbacks tell the flow.
struct Attempt {
  bool done = false;
  bool result = false;
  bool retry = false;
  double lastPercent = 0;
};

void removeScreen(const std::shared_ptr<bootstrap::LoadingLayer>& loading) {
  if (loading) loading->removeFromParent();
  RemoveBootStrapSearchPath();
}

// The end of a download: the catalogues from the new tree, or the app's own when those fail.
void onDownloaded(const std::shared_ptr<Attempt>& attempt) {
  bool reloaded = false;
  try {
    reloaded = ReLoadLauncherKit();
  } catch (...) {
    // The app's own catalogues failed too; the start-up task reports that when it loads them.
    print("ReLoadLauncherKit failed:", describeCurrentException().message);
  }
  auto r = record();
  if (!reloaded) {
    // The next start, and the lobby update, see the package as needing an update again.
    if (r) {
      r->SetCheckedMd5(kKey, false);
      r->UpdateHotfixJson();
    }
  } else {
    print("update done:", kKey);
    if (r) {
      r->SetZipDone(kKey);
      r->UpdateHotfixJson();
    }
  }
  attempt->done = true;
  attempt->result = true;
}

}  // namespace

void registerDownloadingLauncherKitModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any { return true; });
}

bool ReLoadLauncherKit() {
  const auto& names = LauncherCatalogueModules();
  // The update put new files in front of files already looked up.
  fileUtils().purgeCachedEntries();
  try {
    ReloadCatalogueModules(names);
    return true;
  } catch (const std::exception& e) {
    print("更新失败，删除更新的文件");
    print(e.what());
  }
  auto defs = env().get<const_def>(kConstDefSlot);
  if (!defs) defs = MakeConstDef();
  fileUtils().removeDirectory(defs->WritablePath + "src/launcherkit/");
  fileUtils().purgeCachedEntries();
  ReloadCatalogueModules(names);
  return false;
}

Task<bool> DownloadingLauncherKit() {
  // 1-2. The shell's loading screen on the shell's paths.
  AddBootStrapSearchPath();
  auto loading = bootstrap::LoadingLayer::create();
  if (auto scene = host().director.getRunningScene(); scene && loading) {
    scene->addChild(loading);
    TR_Node(loading);
  }
  std::weak_ptr<bootstrap::LoadingLayer> weakLoading = loading;
  if (loading) {
    loading->showLoading(true);
    loading->setRate(0);
    loading->setTips(TR("正在获取导航信息..."));
  }
  loading.reset();  // the scene owns it; the flow checks it after every wait

  // 3. The navigation configuration, new or stored.
  auto cfg = co_await GetNavConfig();
  if (!cfg) {
    // Neither a reply nor a stored file: there is no download URL, so the package the app
    // has is used as it is.
    print("没有导航配置，跳过启动器更新");
    removeScreen(weakLoading.lock());
    co_return true;
  }

  // 4-5. The version and the server entry.
  std::string version;
  if (auto rec = record()) {
    version = textOf(rec->GetLocalInfosByModule(kKey), "version");
    // A recorded version that is the empty text names no version, so it would make the
    // server entry match a record that never had one; the navigation's version stands in.
    if (version.empty()) version = textOf(*cfg, "login_version");
    rec->AddLauncherKitInfo(textOf(*cfg, "login_download_url"), version);
  } else {
    version = textOf(*cfg, "login_version");
  }

  // 6.
  if (auto mgr = sDownloadMgr(); !mgr || !mgr->CheckModule(kKey)) {
    removeScreen(weakLoading.lock());
    co_return true;
  }

  // 7-8. Attempts until the download ends or the user gives up.
  if (auto l = weakLoading.lock()) {
    l->showLoading(true);
    l->setRate(0);
  }
  auto attempt = std::make_shared<Attempt>();
  for (;;) {
    if (auto l = weakLoading.lock()) {
      l->setRate(0);
      l->setTips(version.empty() ? TR("正在更新游戏...")
                                 : TR("正在更新游戏...") + "(v" + version + ")");
    }
    attempt = std::make_shared<Attempt>();
    auto mgr = sDownloadMgr();
    if (!mgr) {
      removeScreen(weakLoading.lock());
      co_return false;
    }
    mgr->UpdatingCallBack[kKey] = [attempt, weakLoading](const std::string& module) {
      auto m = sDownloadMgr();
      if (!m) return;
      auto it = m->updateTask.find(module);
      double percent = it != m->updateTask.end() ? it->second->percent : 0;
      if (percent < attempt->lastPercent) percent = attempt->lastPercent;
      attempt->lastPercent = percent;
      if (auto l = weakLoading.lock()) l->setRate(percent / 100);
    };
    mgr->EndCallBack[kKey] = [attempt](const std::string&) { onDownloaded(attempt); };
    mgr->FailedCallBack[kKey] = [attempt](const std::string&) {
      utils::show_msgbox(
          TR("版本更新失败, 是否重试？"),
          [attempt] {
            attempt->result = false;
            attempt->retry = true;
          },
          [attempt] {
            attempt->done = true;
            attempt->result = false;
            host().director.end();
          });
    };
    mgr->StartDownloadTask(kKey);
    mgr.reset();
    while (!attempt->done && !attempt->retry) {
      co_await yield();
      co_await SleepSecs(0.1);
    }
    if (attempt->done) break;
    print("need retary");
    if (auto m = sDownloadMgr()) m->ReleaseDownloadTask(kKey);
  }

  // 9-10. A bar short of full shows full for a moment before the screen goes.
  if (auto l = weakLoading.lock(); l && l->getParent()) {
    if (attempt->lastPercent < 100) {
      l->setRate(1.0);
      co_await SleepSecs(0.4);
    }
  }
  removeScreen(weakLoading.lock());
  co_return attempt->result;
}

}  // namespace lk
