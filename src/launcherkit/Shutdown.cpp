#include "launcherkit/Shutdown.h"

#include "bootstrap/main.h"
#include "bootstrap/utils.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/base/g_updates.h"
#include "launcherkit/downloader/DamagedFiles.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "platform/Host.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

// A task's frame may start another task as it goes (a close that shows something, a
// callback that is handed on); each round stops what the round before left. The frames
// of a run nest only a few levels deep, so a handful of rounds always reaches the end.
constexpr int kTaskRounds = 8;

void stopTasks() {
  for (int round = 0; round < kTaskRounds; ++round) {
    utils::resetShellTasks();
    gCoros_Reset();
    gStates_Reset();
    if (gCoros_Count() == 0 && utils::shellTaskCount() == 0 && gStates_Count() == 0) return;
  }
}

}  // namespace

void shutDownApp() {
  auto& h = host();
  // No frame runs any more; the hook must not be called from anything torn down below.
  h.loop.setFrameHook({});
  stopTasks();
  gUpdates_Reset();

  // The downloads still under way stop with their worker threads joined; the manager's
  // poll, the shell's entry and the sound clean-up are scheduler entries.
  if (auto mgr = sDownloadMgr()) mgr->Init();
  stopWatchingUnreadableFiles();
  h.director.getScheduler().unscheduleAll();

  gNet_Reset();
  bootstrap::resetShell();
  utils::set_req_http_data({});

  // What a module or a global holds (the login screen's objects, the network client, the
  // lobby's library) goes now, while the scene and the HTTP client it may reach still exist.
  modules().clear();
  resetTypeRegistry();
  env().clear();
  // A task or an entry that one of the objects dropped above started on its way out goes too.
  stopTasks();
  h.director.getScheduler().unscheduleAll();

  writeQueuedLogLines();
  uninstallPackageLog();
  setTracebackHandler({});
  resetHost();
  userDefaults().close();
}

}  // namespace lk
