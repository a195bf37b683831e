#pragma once
// The base of the end-to-end tests: the dev server on loopback, a resource folder of the
// test's own in front of the app's shipped resources, the headless renderer collecting every
// screen, and the app started through its entry as the desktop host starts it.
//
// `endApp` ends the app as the end of its process would: every task, timer, download, module,
// global, the scene and the HTTP client go, and the files stay (the writable area, the user
// defaults on disk). `restartApp` ends it and starts it again on the same files; `stopApp`
// ends it ready for a `boot` after the test has changed what the next start finds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bootstrap/main.h"
#include "bootstrap/utils.h"
#include "catalog/CatalogueLoader.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/PackageMain.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/EngineBridge.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "devserver/lib/DevServer.h"
#include "platform/render/HeadlessRenderer.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::test {

class AppTest : public LoopTest {
 protected:
  static constexpr const char* kPackage = "com.test.launcher";

  void SetUp() override;
  void TearDown() override;

  // The configuration of the dev server, before `startServer`.
  devserver::DevServerConfig serverConfig;
  void startServer();

  void writeBuildConfig(const nlohmann::json& config);
  // PKG_NAME, DomainUrl the first URL, BackupNavUrls the others.
  nlohmann::json buildConfigFor(const std::vector<std::string>& urls) const;
  std::string url(const std::string& path) const { return server->baseUrl() + path; }
  std::string storedCfg() const { return writableDir + "download/apk.cfg"; }

  void boot();
  void endApp();
  void restartApp();
  // Ends the app and makes it ready to boot again on the same files.
  void stopApp();
  bool handedOver() const;
  // Lines logged, before the package's log is installed and after (when they reach the
  // console with their time stamp).
  bool logged(const std::string& needle) const {
    return countLogs(needle) + countConsole(needle) > 0;
  }
  bool screenShows(const std::string& text) const;
  int screensShowing(const std::string& text) const;

  std::unique_ptr<devserver::DevServer> server;
  TempResources resources;
  std::vector<std::string> screens;

 private:
  void installRenderer();
  std::vector<std::string> searchPathsAtStart_;
  std::shared_ptr<render::HeadlessRenderer> renderer_;
};

inline void AppTest::SetUp() {
  LoopTest::SetUp();
  // Catalogues are found through the search paths, as in the app (another test may have
  // pointed them at fixed folders).
  InstallCatalogueModules(CatalogueFiles());
  TempResources::addAssetsSearchPath();
  fileUtils().setDefaultResourceRootPath(resources.dir().string());
  installRenderer();
}

inline void AppTest::startServer() {
  server = std::make_unique<devserver::DevServer>(serverConfig);
  ASSERT_TRUE(server->start());
}

inline void AppTest::installRenderer() {
  renderer_ = render::HeadlessRenderer::install(
      host().loop, [this](const std::string& dump) { screens.push_back(dump); });
}

inline void AppTest::endApp() {
  // What the package started for the rest of the run (the log writer, the device's shell
  // task, the sound clean-up, the downloads) ends with it.
  utils::resetShellTasks();
  gCoros_Reset();
  if (auto mgr = sDownloadMgr()) mgr->Init();
  host().director.getScheduler().unscheduleAll();
  bootstrap::resetShell();
  gNet_Reset();
  modules().clear();
  resetTypeRegistry();
}

inline void AppTest::restartApp() {
  stopApp();
  boot();
}

inline void AppTest::stopApp() {
  endApp();
  resetGlobals();
  renderer_.reset();
  resetHost();
  userDefaults().close();
  fileUtils().setSearchPaths(searchPathsAtStart_);
  captureLogs();
  connectEngineToRuntime();
  installRenderer();
  screens.clear();
  logs.clear();
  console.clear();
}

inline void AppTest::TearDown() {
  endApp();
  renderer_.reset();
  LoopTest::TearDown();
  if (server) server->stop();
}

inline void AppTest::writeBuildConfig(const nlohmann::json& config) {
  resources.write(bootstrap::kBuildConfigFile, config.dump());
}

inline nlohmann::json AppTest::buildConfigFor(const std::vector<std::string>& urls) const {
  nlohmann::json c = {{"PKG_NAME", kPackage}, {"DomainUrl", urls.front()}};
  c["BackupNavUrls"] = nlohmann::json::array();
  for (size_t i = 1; i < urls.size(); ++i) c["BackupNavUrls"].push_back(urls[i]);
  return c;
}

inline void AppTest::boot() {
  searchPathsAtStart_ = fileUtils().getSearchPaths();
  registerLauncherModules();
  bootstrap::runEntry();
}

inline bool AppTest::handedOver() const { return modules().isLoaded(bootstrap::kPackageMainModule); }

inline bool AppTest::screenShows(const std::string& text) const {
  auto scene = host().director.getRunningScene();
  return scene && render::dumpTree(*scene).find(text) != std::string::npos;
}

inline int AppTest::screensShowing(const std::string& text) const {
  int n = 0;
  for (const auto& s : screens)
    if (s.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace lk::test
