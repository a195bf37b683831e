#include "launcherkit/login/LoginStrip.h"

#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/lobby/LobbyPackages.h"
#include "launcherkit/login/DownloadingHall.h"
#include "platform/Host.h"
#include "platform/engine/UnusedImages.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

// A global that holds a module's value as the lobby gave it; a module that gives no lobby
// object leaves the global undefined.
void setLobbyGlobal(const char* slot, const char* module) {
  if (auto v = modules().require<LobbyObject>(module))
    env().set<LobbyObject>(slot, v);
  else
    env().erase(slot);
}

// Every cached module whose name holds "hall" or "exchange", letter case as it stands: the
// launcher's own "launcherkit.src.login.DownloadingHall" stays.
void dropLobbyModules() {
  for (const auto& name : modules().loadedNames())
    if (name.find("hall") != std::string::npos || name.find("exchange") != std::string::npos)
      modules().drop(name);
}

Task<void> startLogicMain() {
  try {
    modules().require(lobby::kExchangeMainModule);
  } catch (const std::exception& e) {
    print("exchange.src.main not loaded:", e.what());
  }
  if (auto main = env().get<LobbyLogicMain>(kLogicMainSlot); main && *main) (*main)();
  co_return;
}

// The hand-over: the launcher's side ends here; the lobby's entry takes the screen.
Task<void> EnterLobby(std::weak_ptr<LoginStrip> screen) {
  if (auto s = screen.lock()) {
    s->ShowLoadingNode(true);
    s->SetLoadingTips(TR("正在进入大厅..."));
  }
  dropLobbyModules();
  engine::removeUnusedImages(host().director);
  if (auto s = screen.lock()) s->SetLoadingPercent(50);
  co_await SleepSecs(0.2);

  setLobbyGlobal(lobby::kUserDataSlot, lobby::kUserDataModule);
  setLobbyGlobal(lobby::kGameDataSlot, lobby::kGameDataModule);
  setLobbyGlobal(lobby::kToolsSlot, lobby::kToolsModule);
  modules().require(lobby::kDefModule);
  modules().require(lobby::kConstGameModule);
  modules().require(lobby::kGameInfoManagerModule);
  auto manager = env().get<LobbyGameManager>(kGameManagerSlot);
  if (!manager) Raise("sGameManager is not defined after " + std::string(lobby::kGameInfoManagerModule));
  manager->Init();
  manager.reset();

  if (auto s = screen.lock()) s->SetLoadingPercent(100);
  co_await SleepSecs(0.2);
  if (env().get<LobbyLogicMain>(kLogicMainSlot))
    go(startLogicMain);
  else
    modules().require(lobby::kMainModule);
}

}  // namespace

Task<void> GetVersionDone(std::weak_ptr<LoginStrip> screen) {
  std::weak_ptr<bootstrap::LoadingLayer> loading;
  if (auto s = screen.lock()) loading = s->loadingLayer();
  bool updated = co_await DownloadingHall(loading);
  // The lobby's library is checked now, so a tree that would be refused at the hand-over
  // asks the same question as a failed download.
  if (updated && !checkLobbyPackage("hall")) updated = false;
  if (!updated) {
    auto retry = [screen] { go(GetVersionDone, screen); };
    auto quit = [] { host().director.end(); };
    if (auto tools = Tools_Base::global())
      tools->ShowMsgBox(TR("更新大厅失败，是否重试?"), retry, quit);
    else
      print("更新大厅失败，是否重试?");
    co_return;
  }
  if (auto s = screen.lock()) s->ShowLoadingNode(false);
  co_await SleepSecs(0.3);
  go(EnterLobby, screen);
}

}  // namespace lk
