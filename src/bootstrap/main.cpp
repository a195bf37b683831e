#include "bootstrap/main.h"

#include "bootstrap/ApkCfg.h"
#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/HostBridgeEntry.h"
#include "bootstrap/ReportSources.h"
#include "bootstrap/Statistical.h"
#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "bootstrap/Translator/init.h"
#include "bootstrap/callstack.h"
#include "bootstrap/json_patch.h"
#include "bootstrap/package_name.h"
#include "bootstrap/utils.h"
#include "bootstrap/utils_ui.h"
#include "platform/Host.h"
#include "platform/assets/AssetInstall.h"
#include "platform/fs/FileUtils.h"
#include "platform/fs/SearchPaths.h"
#include "runtime/EngineBridge.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk::bootstrap {

namespace {
std::shared_ptr<Bootstrap> gShell;

std::string downloadRoot() { return fileUtils().getWritablePath() + "download/"; }

// One line per key; the stored file comes from the navigation service, so each line carries
// a bounded, escaped form of it.
void logConfig(const nlohmann::json& cfg) {
  logLine(" ************* ApkCfg ***************** ");
  for (auto it = cfg.begin(); it != cfg.end(); ++it) {
    const std::string value = it->is_string() ? it->get<std::string>() : encodeJson(*it);
    logLine(loggableText(it.key()) + " = " + loggableText(value));
  }
}
}  // namespace

std::shared_ptr<Bootstrap> shell() { return gShell; }
void resetShell() { gShell.reset(); }

void Bootstrap::main() {
  LoadShellTranslator();
  ResetTranslator();
  add_search_paths();
  game_main();
}

void Bootstrap::game_main() {
  auto scene = engine::Scene::create();
  env().set<engine::Scene>("root_scene", scene);
  std::weak_ptr<Bootstrap> weak = weak_from_this();
  scene->setEventHandler([weak](const std::string& event) {
    if (event != "enter") return;
    if (auto self = weak.lock()) utils::go([self]() { return self->start(); });
  });
  host().director.runWithScene(scene);
}

void Bootstrap::show_loading_layer() {
  auto scene = host().director.getRunningScene();
  if (loading_layer && loading_layer->getParent()) return;
  if (!loading_layer) loading_layer = LoadingLayer::create();
  if (loading_layer && scene) scene->addChild(loading_layer);
}

void Bootstrap::remove_loading_layer() {
  if (!loading_layer) return;
  loading_layer->removeFromParent();
  loading_layer.reset();
}

void Bootstrap::tip_retry(const std::string& text) {
  std::weak_ptr<Bootstrap> weak = weak_from_this();
  utils::show_msgbox(
      text,
      [weak]() {
        if (auto self = weak.lock()) utils::go([self]() { return self->start(); });
      },
      []() { host().director.end(); });
}

void Bootstrap::add_search_paths() {
  const std::string D = fileUtils().getDefaultResourceRootPath();
  const std::string W = downloadRoot();
  const std::string L = GetLang();
  search_paths = {D + "src/bootstrap/res/", W + "src/bootstrap/res/"};
  // The code comes from the navigation service; one that could leave the resource folders
  // ("../..", a "/") gets no language folder, as in the package's own search paths.
  if (isPlainLanguageCode(L)) {
    search_paths.push_back(D + "src/bootstrap/res/" + L + "/");
    search_paths.push_back(W + "src/bootstrap/res/" + L + "/");
  } else {
    print("language code names no resource folder:", L);
  }
  for (const auto& p : search_paths) addSearchPath(p, true);
}

void Bootstrap::remove_search_paths() {
  for (const auto& p : search_paths) removeSearchPath(p);
}

Task<> Bootstrap::start() {
  ++startRuns;
  auto self = shared_from_this();  // the shell outlives each of its runs

  // 1. The packaging configuration, read afresh at every run.
  nlohmann::json config = nlohmann::json::object();
  if (auto text = fileUtils().getStringFromFile(kBuildConfigFile)) {
    if (auto doc = json_patch::decode(*text); doc && doc->is_object()) config = *doc;
  }
  setBuildConfig(config);

  // 2-3. The navigation configuration: fetched when none is stored.
  ApkCfg cfg;
  if (!cfg.has_local_cfg()) {
    logLine("本地无 apkcfg, 从远端获取...");
    show_loading_layer();
    if (loading_layer) {
      loading_layer->showLoading(true);
      loading_layer->setRate(0);
      loading_layer->setTips(TR("正在获取导航信息..."));
    }
    struct Wait {
      bool done = false;
      bool ok = false;
    };
    auto wait = std::make_shared<Wait>();
    cfg.fetch_remote_cfg(
        [wait]() {
          wait->done = true;
          wait->ok = true;
        },
        [wait]() { wait->done = true; });
    while (!wait->done) co_await yield();
    if (!wait->ok) {
      if (loading_layer) loading_layer->setTips(TR("获取导航信息失败"));
      auto package = GetPackageName();
      if (!package || package->empty())
        tip_retry(TR("安装包缺少包名配置, 无法获取导航信息。是否重试？"));
      else
        tip_retry(TR("获取导航信息失败, 是否重试？"));
      co_return;
    }
  }

  // 4. Read it back; a stored file that cannot be used is deleted and fetched anew on retry.
  auto stored = cfg.get_local_cfg();
  if (!stored) {
    cfg.clear();
    show_loading_layer();
    if (loading_layer) loading_layer->setTips(TR("获取导航信息失败"));
    tip_retry(TR("获取导航信息失败, 是否重试？"));
    co_return;
  }

  // 5-6.
  logConfig(*stored);
  env().set<ConfigParam>(kConfigParamSlot,
                         std::make_shared<ConfigParam>(ApkCfg::domain_to_config_param(*stored)));

  // 7-8. The shell's paths again, now in the configured language.
  remove_loading_layer();
  remove_search_paths();
  add_search_paths();
  ResetTranslator();

  // 9-10. The hand-over: downloaded files first, none of the shell's own paths left. A switch
  // of a module tree that a kill cut short is finished or undone before anything is read
  // from the trees, so no module is ever seen half old, half new.
  for (const auto& line : assets::recoverInstalls(downloadRoot() + assets::kInstallJournalFolder))
    print(line);
  addSearchPath(downloadRoot() + "src/", true);
  remove_search_paths();

  // 11. The package entry; it returns once it has started its tasks.
  modules().require(kPackageMainModule);
}

void loadShellModule() {
  // The shell's modules in their order. The bridge method map is read before the decode
  // patch, whose reader wants a decode that raises.
  host_bridge_entry_init();
  // The report names the package from the packaging configuration of this run.
  reportSources().packageName = []() { return GetPackageName(); };
  loadStatistical();
  json_patch::load();
  loadCallstack();
  gShell = std::make_shared<Bootstrap>();
  auto self = gShell;
  protectedCall([self]() { self->main(); });
}

void runEntry() {
  logLine("gggggg");
  installEntryTraceback();
  protectedCall([]() {
    // The engine extensions: engine errors and log lines reach the runtime, and the search
    // paths as the app starts are kept for `script_setDefaultSearchPath`.
    connectEngineToRuntime();
    takeDefaultSearchPaths();
    loadShellModule();
  });
}

}  // namespace lk::bootstrap
