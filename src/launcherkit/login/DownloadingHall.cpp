/*
 * Runs the update of the lobby and launcher packages as one coroutine with a shared progress bar.
 * The coroutine registers callbacks with the download manager, then polls a shared state object
 * until both modules are marked done. The callbacks own that state jointly with the coroutine, so
 * it outlives the call if they stay in the manager's tables. The loading screen is held weakly and
 * locked again after a wait, since it may go away meanwhile; the download carries on without it.
 */
#include "launcherkit/login/DownloadingHall.h"

#include <map>

#include "catalog/CatalogueLoader.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/const_def.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

constexpr const char* kHall = "hall";
constexpr const char* kLauncherKit = "launcherkit";

// The values of one call, shared with the callbacks it leaves in the manager's tables.
struct HallUpdate {
  std::weak_ptr<bootstrap::LoadingLayer> loading;
  // Number of modules started, the divisor of the mean. It is at least 1 whenever a callback runs,
  // because `start` raises it before registering any.
  int count = 0;
  std::map<std::string, double> best{{kHall, 0}, {kLauncherKit, 0}};
  double shown = 0;
  // True from the outset, so a module that is not started neither holds up the wait nor spoils the
  // result.
  std::map<std::string, bool> done{{kHall, true}, {kLauncherKit, true}};
  std::map<std::string, bool> result{{kHall, true}, {kLauncherKit, true}};
};

// A string version comes without quotes, while a number such as 12 is dumped as "12". An entry
// that is not an object finds nothing and gives an empty text.
std::string versionText(const nlohmann::json& entry) {
  auto it = entry.find("version");
  if (it == entry.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

void onProgress(const std::shared_ptr<HallUpdate>& u, const std::string& m) {
  auto mgr = sDownloadMgr();
  if (!mgr) return;
  auto it = mgr->updateTask.find(m);
  if (it == mgr->updateTask.end() || !it->second) return;
  const double percent = it->second->percent;
  print(m + " p:", percent);
  if (percent > u->best[m]) u->best[m] = percent;
  // With both started, hall at 60 and launcherkit at 20 give 40, and the bar is set to 0.4. With
  // hall alone the other best stays 0 and the divisor is 1, giving 60.
  double combined = (u->best[kHall] + u->best[kLauncherKit]) / u->count;
  if (combined < u->shown) combined = u->shown;
  u->shown = combined;
  if (auto layer = u->loading.lock()) layer->setRate(combined / 100);
}

void onEnd(const std::shared_ptr<HallUpdate>& u, const std::string& m) {
  if (auto mgr = sDownloadMgr()) mgr->UpdatingCallBack.erase(m);
  print("update done:", m);
  // Recorded before the reload below, so an error thrown there cannot leave the coroutine waiting.
  u->done[m] = true;
  u->result[m] = true;
  if (m == kLauncherKit) {
    // Looked up at the moment of the call, so whichever function the global holds by then is run.
    if (auto reload = env().get<ReLoadLauncherKitFn>(kReLoadLauncherKitSlot); reload && *reload)
      (*reload)();
  }
}

void onFailed(const std::shared_ptr<HallUpdate>& u, const std::string& m) {
  // Releases the failed task here; the other module's task and callbacks are untouched.
  if (auto mgr = sDownloadMgr()) mgr->ReleaseDownloadTask(m);
  u->done[m] = true;
  u->result[m] = false;
}

void start(const std::shared_ptr<DownloadManager>& mgr, const std::shared_ptr<HallUpdate>& u,
           const std::string& m) {
  ++u->count;
  // Must be cleared before the task starts, or the wait would take the module for finished.
  u->done[m] = false;
  u->result[m] = false;
  mgr->UpdatingCallBack[m] = [u](const std::string& name) { onProgress(u, name); };
  mgr->EndCallBack[m] = [u](const std::string& name) { onEnd(u, name); };
  mgr->FailedCallBack[m] = [u](const std::string& name) { onFailed(u, name); };
  mgr->StartDownloadTask(m);
}

}  // namespace

void registerDownloadingHallModule() {
  modules().registerLoader(kDownloadingHallModule, [](const std::string&) -> std::any {
    env().set(kReLoadLauncherKitSlot,
              std::make_shared<ReLoadLauncherKitFn>(after_login::ReLoadLauncherKit));
    return true;
  });
}

Task<bool> DownloadingHall(std::weak_ptr<bootstrap::LoadingLayer> loading_layer) {
  auto mgr = sDownloadMgr();
  if (!mgr) {
    // Without a manager the need for an update cannot be judged, so this counts as a failure,
    // unlike the case of nothing to update.
    print("DownloadingHall: the hot-update manager is not loaded");
    co_return false;
  }
  const bool needHall = mgr->CheckModule(kHall);
  const bool needKit = mgr->CheckModule(kLauncherKit);
  if (!needHall && !needKit) co_return true;

  auto u = std::make_shared<HallUpdate>();
  u->loading = loading_layer;
  if (auto layer = loading_layer.lock()) {
    layer->setVisible(true);
    layer->showLoading(true);
    // At once: the bar may still stand full from an earlier update (a retry after a failed
    // one), and a move down from there would be seen running back.
    layer->setRateAtOnce(0);
    std::string tips = TR("正在更新大厅...");
    auto record = env().get<hotfixJson>("hotfixJson");
    std::string version = record ? versionText(record->GetServerInfosByModule(kHall)) : "";
    if (!version.empty()) tips += "(v" + version + ")";
    layer->setTips(tips);
  }
  if (needHall) start(mgr, u, kHall);
  if (needKit) start(mgr, u, kLauncherKit);

  while (!(u->done[kHall] && u->done[kLauncherKit])) {
    co_await yield();
    co_await SleepSecs(0.1);
  }
  // Tests for the screen without keeping a reference, so the sleep below does not prolong its
  // life. `onEnd` does not move the bar: if the last poll showed 97, the jump to full happens
  // here, and it does so after a failure too.
  if (loading_layer.lock()) {
    if (u->shown < 100) {
      if (auto layer = loading_layer.lock()) layer->setRate(1.0);
      co_await SleepSecs(0.4);
    }
    if (auto layer = loading_layer.lock()) layer->setVisible(false);
  }
  co_return u->result[kHall] && u->result[kLauncherKit];
}

namespace after_login {

// Unlike the `ReLoadLauncherKit` directly in `lk`, this one has no fallback to the app's own
// catalogues and lets errors through to the caller. Each module is dropped before it is required,
// since a cached one would otherwise be given back unchanged.
void ReLoadLauncherKit() {
  // The update put new files in front of files already looked up.
  fileUtils().purgeCachedEntries();
  ReloadCatalogueModules(LauncherCatalogueModules());
  modules().drop(kConstDefModule);
  modules().require(kConstDefModule);
  modules().drop(kDeviceModule);
  // The global is set again as well, because it would otherwise go on naming the old object.
  env().set<Device>(kDeviceSlot, modules().require<Device>(kDeviceModule));
  modules().drop(Tools_Base::kModule);
  env().set<Tools_Base>(Tools_Base::kGlobal, modules().require<Tools_Base>(Tools_Base::kModule));
}

}  // namespace after_login

}  // namespace lk
