#include "support/LoginFixture.h"

#include <cstdio>

#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ConfigParam.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "bootstrap/main.h"
#include "catalog/CatalogueLoader.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/PackageMain.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/base/g_sound.h"
#include "launcherkit/login/FacebookSingle.h"
#include "bootstrap/utils.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/UserDefaults.h"
#include "runtime/EngineBridge.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/IoLoop.h"
#include "support/SecretSession.h"
#include "support/TempResources.h"

namespace lk::test {

void LoginFlowTest::SetUp() {
  LoopTest::SetUp();
  ASSERT_TRUE(SecretSession::ensure()) << SecretSession::error();
  credentialStore().remove(kRememberedPasswordKey);
  credentialStore().resetReport();
  savedSettings_ = netSettings();
  // Dials are not what these tests time: a loaded machine must not fail one on the clock.
  netSettings().dialAttemptMs = 600000;
  fileUtils().setDefaultResourceRootPath(std::string(LK_ASSETS_DIR) + "/");
  TempResources::addAssetsSearchPath();
  searchPathsAtSetUp_ = fileUtils().getSearchPaths();
  renderer = render::HeadlessRenderer::install(host().loop, [this](const std::string& d) {
    screens.push_back(d);
  });
}

void LoginFlowTest::TearDown() {
  if (HasFailure()) {
    for (const auto& l : logs) std::printf("log: %s\n", l.c_str());
    std::printf("scene:\n%s", dump().c_str());
  }
  endRun();
  credentialStore().remove(kRememberedPasswordKey);
  netSettings() = savedSettings_;
  renderer.reset();
  LoopTest::TearDown();
}

void LoginFlowTest::restart(nlohmann::json config) {
  endRun();
  resetGlobals();
  renderer.reset();
  resetHost();
  userDefaults().close();
  fileUtils().setSearchPaths(searchPathsAtSetUp_);
  captureLogs();
  connectEngineToRuntime();
  renderer = render::HeadlessRenderer::install(host().loop, [this](const std::string& d) {
    screens.push_back(d);
  });
  screens.clear();
  logs.clear();
  console.clear();
  start(std::move(config));
}

void LoginFlowTest::endRun() {
  driver.reset();
  gStates_Reset();
  if (auto bottom = BottomLayer::global()) bottom->Clear();
  if (auto scene = host().director.getRunningScene()) scene->removeAllChildren();
  runFrames(1);
  utils::resetShellTasks();
  gCoros_Reset();
  // An accepted login goes on to the lobby update: its downloads end with the test, and a
  // request already out is let finish (the stand-in's hot-update server refuses at once).
  if (auto m = sDownloadMgr()) m->Init();
  if (auto s = GSound::global()) s->shutdown();
  host().director.getScheduler().unscheduleAll();
  until([] { return host().http.activeCount() == 0; }, 600);
  bootstrap::resetShell();
  gNet_Reset();
  modules().clear();
  // The catalogues are found through the search paths again, as the app finds them; left on
  // the fixed root of `start`, a later test would never read a downloaded catalogue.
  InstallCatalogueModules(CatalogueFiles());
  resetTypeRegistry();
  standIn.reset();
}

// Port 0 lets the system pick a free port, so test processes running in parallel don't collide;
// start() reads the real one back from the server.
nlohmann::json LoginFlowTest::standInConfig() {
  return {{"host", "127.0.0.1"},
          {"port", 0},
          {"catalogues", LK_ASSETS_DIR},
          {"hotfix",
           {{"url", "http://127.0.0.1:9/hot/"},
            {"modules", {{"hall", {{"version", "1.0.3"}, {"downloadpath", "src/hall"}}}}}}},
          {"guest", "ok"}};
}

void LoginFlowTest::start(nlohmann::json config) {
  std::string err;
  // Creation and start report through the same string, which becomes the assertion message.
  standIn = devserver::LoginStandIn::create(config, "", &err);
  ASSERT_TRUE(standIn) << err;
  ASSERT_TRUE(standIn->start(&err)) << err;
  // Polls the server once per frame on the test's thread, so no locking is needed between it and
  // the test.
  host().loop.addCompletionSource("login-server", [this] { standIn->server().poll(); });

  auto cfg = std::make_shared<ConfigParam>();
  cfg->loginIp = "127.0.0.1";
  cfg->port = standIn->port();
  cfg->Language = {"en"};
  cfg->Region = "mm";
  env().set(kConfigParamSlot, cfg);
  setBuildConfig(nlohmann::json{{"PKG_NAME", "com.test.launcher"}});

  // What the package main does before it shows the login screen.
  registerLauncherModules();
  mainLoopCallback(gUpdate);
  // The order matters from here: the modules registered above are loaded, then the shared objects
  // are published in the environment, and the login screen is shown last.
  InitRequires();
  LoadCatalogueModules(LauncherCatalogueModules());
  env().set(LoginData::kGlobal, modules().require<LoginData>(LoginData::kModule));
  env().set(FacebookSingle::kGlobal, modules().require<FacebookSingle>(FacebookSingle::kModule));
  env().set(LoginLayer::kGlobal, modules().require<ScreenClass>(LoginLayer::kModule));
  AddLanguageSearchPaths("cn");
  auto scene = engine::Scene::create();
  host().director.runWithScene(scene);
  // Needs the running scene set just above; the frame run at the end lets the screen enter.
  BottomLayer::global()->Show(LoginLayer::screenClass());
  driver = std::make_unique<engine::UiDriver>();
  runFrames(1);
}

bool LoginFlowTest::until(const std::function<bool()>& pred, int maxFrames) {
  // Uses a 20 s watchdog in place of the default 60 s. The default 3000 frames equal 50 s on the
  // moving virtual clock.
  return runUntilIo(pred, {.maxFrames = maxFrames, .realMs = 20000});
}

std::vector<MessagePtr> LoginFlowTest::received(const std::string& typeName) const {
  std::vector<MessagePtr> out;
  // Before start() there is no server, so the result is empty rather than a crash.
  if (!standIn) return out;
  for (const auto& r : standIn->service().received())
    if (r.msg && r.msg->typeName() == typeName) out.push_back(r.msg);
  return out;
}

namespace {

engine::Node::Ptr topMsgBox() {
  auto scene = host().director.getRunningScene();
  if (!scene) return nullptr;
  // Each match overwrites the one before, so with several boxes open the last child wins.
  engine::Node::Ptr top;
  for (const auto& c : scene->getChildren())
    if (c->getName() == "MsgBoxBaseLayer") top = c;
  return top;
}

}  // namespace

std::string LoginFlowTest::msgBoxText() const {
  auto box = topMsgBox();
  // An empty result can also mean a box without a text node.
  if (!box) return "";
  auto text = box->findChildAs<engine::Text>("text");
  return text ? text->getString() : "";
}

bool LoginFlowTest::tapMsgBoxOk() {
  auto box = topMsgBox();
  if (!box) return false;
  driver->seconds(0.3);  // the box grows in for 0.2 s
  // The two names are tried in order and a hidden button is passed over, so a box holding both
  // gets its visible one tapped.
  for (const char* name : {"_lang_btn_ok", "_lang_btn_confirm"}) {
    auto b = box->findChild(name);
    if (b && b->isVisibleInTree()) {
      driver->tap(b);
      driver->frames(2);
      return true;
    }
  }
  return false;
}

bool LoginFlowTest::accepted() const {
  // The key is the module named in standInConfig(); a test with its own module list needs to keep
  // that entry for this check.
  auto record = env().get<hotfixJson>("hotfixJson");
  return record && record->server_infos.contains("hall");
}

}  // namespace lk::test
