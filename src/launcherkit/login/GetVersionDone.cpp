#include "launcherkit/login/LoginStrip.h"

#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/downloader/BuildSettings.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/lobby/LobbyLibrary.h"
#include "launcherkit/lobby/LobbyPackages.h"
#include "launcherkit/login/DownloadingHall.h"
#include "launcherkit/login/LoginFlight.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "platform/engine/UnusedImages.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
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

// A tree the check refused cannot be trusted in any part, so it counts as damaged, as a file
// that fails the digest check does: otherwise nothing would ever fetch it again, since the
// record still says it is up to date and checked. The record's digest flag is cleared first
// (a retry and the next start then update the module and check every file), then the
// library's entry leaves the stored manifest (marked "1.0.0"): the update fetches the library
// and installs the server's signed manifest in place of the refused one, even when the server
// offers the very files the device has. A manifest that names no library loses every entry.
// Without a public key no tree can load, and fetching one again would change nothing.
void forgetRefusedTree(const std::string& package) {
  if (!hotUpdatePublicKey()) return;
  // A module the record does not know needs its update anyway once the server offers it.
  auto record = env().get<hotfixJson>("hotfixJson");
  if (record && !record->GetLocalInfosByModule(package).empty() &&
      !record->SetCheckedMd5(package, false))
    print("cannot save hotfix.json; " + package + " is fetched again in this run only");
  const std::string tree = LobbyLibrary::treeOf(package);
  auto text = assets::readWholeFile(tree + "project.manifest");
  // Without a readable manifest the update starts from the placeholder and fetches it all.
  auto manifest = text ? decodeJson(*text).value_or(nlohmann::json()) : nlohmann::json();
  if (!manifest.is_object()) return;
  nlohmann::json& listed = manifest["assets"];
  if (!listed.is_object()) listed = nlohmann::json::object();
  const std::string library = LobbyLibrary::libraryPathIn(package);
  bool found = false;
  for (auto it = listed.begin(); it != listed.end();) {
    if (assets::storedPathOf(it.key()) == library) {
      it = listed.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (!found) listed = nlohmann::json::object();
  manifest["version"] = "1.0.0";
  if (!assets::writeFileAtomically(tree + "project.manifest", manifest.dump()))
    print("cannot rewrite " + tree + "project.manifest");
  print("lobby package " + package + " counts as damaged: the next update fetches it again");
}

// Opening the lobby checks its tree signature and its library's digest, not every file: a
// digest pass at every start would cost too much. So a layout or another file damaged after
// the install is only seen when the lobby fails to load. Clearing the record's digest flag
// (saved at once) makes the next start's lobby update check every file and fetch only what
// is damaged or missing. A lobby that loads keeps its flag.
void forgetCheckedLobby(const std::string& package) {
  auto record = env().get<hotfixJson>("hotfixJson");
  if (!record || !record->GetCheckedMd5(package)) return;
  if (record->SetCheckedMd5(package, false))
    print("lobby package " + package + " failed to load: the next update checks every file");
  else
    print("cannot save hotfix.json; the next start does not check " + package + " again");
}

// Runs one step of loading the lobby; an error it raises clears the lobby's digest flag and
// goes on to end the task, which logs it as any error in a task.
template <class F>
void loadingLobby(F&& step) {
  try {
    step();
  } catch (...) {
    forgetCheckedLobby("hall");
    throw;
  }
}

Task<void> startLogicMain() {
  try {
    modules().require(lobby::kExchangeMainModule);
  } catch (const std::exception& e) {
    print("exchange.src.main not loaded:", e.what());
  }
  if (auto main = env().get<LobbyLogicMain>(kLogicMainSlot); main && *main)
    loadingLobby([&] { (*main)(); });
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

  loadingLobby([] {
    setLobbyGlobal(lobby::kUserDataSlot, lobby::kUserDataModule);
    setLobbyGlobal(lobby::kGameDataSlot, lobby::kGameDataModule);
    setLobbyGlobal(lobby::kToolsSlot, lobby::kToolsModule);
    modules().require(lobby::kDefModule);
    modules().require(lobby::kConstGameModule);
    modules().require(lobby::kGameInfoManagerModule);
    auto manager = env().get<LobbyGameManager>(kGameManagerSlot);
    if (!manager)
      Raise("sGameManager is not defined after " + std::string(lobby::kGameInfoManagerModule));
    manager->Init();
  });

  if (auto s = screen.lock()) s->SetLoadingPercent(100);
  co_await SleepSecs(0.2);
  if (env().get<LobbyLogicMain>(kLogicMainSlot))
    go(startLogicMain);
  else
    loadingLobby([] { modules().require(lobby::kMainModule); });
}

// The retry of a failed lobby update is the same login going on, in flight again until its
// box or its hand-over.
Task<void> retryLobbyUpdate(std::weak_ptr<LoginStrip> screen) {
  LoginFlight flight(screen);
  co_await GetVersionDone(screen);
}

}  // namespace

Task<void> GetVersionDone(std::weak_ptr<LoginStrip> screen) {
  std::weak_ptr<bootstrap::LoadingLayer> loading;
  if (auto s = screen.lock()) loading = s->loadingLayer();
  bool updated = co_await DownloadingHall(loading);
  // The lobby's library is checked now, so a tree that would be refused at the hand-over
  // asks the same question as a failed download.
  if (updated && !checkLobbyPackage("hall")) {
    updated = false;
    forgetRefusedTree("hall");
  }
  if (!updated) {
    auto retry = [screen] {
      if (auto s = screen.lock(); s && !LoginFlight::begin(*s)) return;
      go(retryLobbyUpdate, screen);
    };
    auto quit = [] { host().director.end(); };
    if (auto tools = Tools_Base::global())
      tools->ShowMsgBox(TR("更新大厅失败，是否重试?"), retry, quit);
    else
      print("更新大厅失败，是否重试?");
    co_return;
  }
  if (auto s = screen.lock()) s->ShowLoadingNode(false);
  co_await SleepSecs(0.3);
  if (auto s = screen.lock()) LoginFlight::handOver(*s);
  go(EnterLobby, screen);
}

}  // namespace lk
