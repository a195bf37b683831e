#pragma once
// Helpers of the hot-update tests: a temporary folder per test, file helpers, and a fixture
// that gives the downloader a fresh writable area and fresh globals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bootstrap/BuildConfigAccess.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/downloader/init.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/AssetInstall.h"
#include "platform/assets/EventListenerAssetsManager.h"
#include "platform/assets/WorkQueue.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"

namespace lk::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lk-hotupdate-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (p) path_ = std::string(p) + "/";
  }
  ~TempDir() { assets::removePath(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + rel; }

 private:
  std::string path_;
};

inline std::string readText(const std::string& path) {
  auto t = assets::readWholeFile(path);
  return t ? *t : std::string();
}

inline void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(assets::writeWholeFile(path, text)) << path;
}

// Loads the downloader as the package main does: the entry, Init, a fresh record.
inline std::shared_ptr<DownloadManager> loadDownloaderAsPackageMain() {
  modules().require(kDownloaderInitModule);
  modules().require(kHotfixJsonModule);
  auto mgr = sDownloadMgr();
  mgr->Init();
  env().set("hotfixJson", std::make_shared<hotfixJson>());
  return mgr;
}

// A loop test with the downloader's globals on a fresh writable area. It drops the
// downloader's globals and modules, and the manager's poll, at the end.
class DownloaderTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    fileUtils().setWritablePath(tmp.path() + "writable");
    assets::makeFolders(tmp.path() + "writable");
    registerDownloaderModules();
    dropDownloader();
  }
  void TearDown() override {
    if (auto m = sDownloadMgr()) {
      m->Init();  // forgets the tasks
      host().director.getScheduler().unschedule(m->ScheduleID);
    }
    dropDownloader();
    env().erase("BuildConfig");
    env().erase("NOT_NEED_DOWNLOAD");
    assets::setWriteFailureForTesting({});
    assets::setInstallStepLimitForTesting(-1);
    resetFileUtils();
    EXPECT_EQ(assets::registeredAssetsListeners(), 0u) << "asset-manager listeners left";
    LoopTest::TearDown();
  }
  void dropDownloader() {
    for (const char* m : kDownloaderModules) modules().drop(m);
    for (const char* g : {"downloader_def", "sDownloadMgr", "hotfixJson", "TEMPMANIFEST"})
      env().erase(g);
  }
  std::shared_ptr<DownloadManager> loadDownloader() { return loadDownloaderAsPackageMain(); }
  std::shared_ptr<hotfixJson> record() { return env().get<hotfixJson>("hotfixJson"); }
  // Like runUntil, but before each frame it lets the worker threads finish what they hold,
  // so the outcome does not depend on how fast the machine schedules them. The frame limit
  // stays the watchdog.
  bool runUntilSettled(const std::function<bool()>& pred, int maxFrames = 600) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      EXPECT_TRUE(assets::waitForIdleWorkers(30.0)) << "worker threads stuck";
      host().loop.runFrame();
    }
    return pred();
  }
  std::string writable() const { return tmp.path() + "writable/"; }

  TempDir tmp;
};

}  // namespace lk::test

namespace lk::test {

// A transport that answers nothing by itself: requests wait until the test answers them.
class ScriptedFetcher final : public assets::Fetcher {
 public:
  struct Request {
    Id id;
    std::string url;
    Done done;
  };
  Id get(const std::string& url, double, Done done) override {
    requests.push_back({++next_, url, std::move(done)});
    urls.push_back(url);
    return next_;
  }
  void cancel(Id id) override {
    std::erase_if(requests, [id](const Request& r) { return r.id == id; });
  }
  // Answers the oldest waiting request whose URL ends with `suffix`.
  bool answer(const std::string& suffix, assets::FetchResult r) {
    for (auto it = requests.begin(); it != requests.end(); ++it) {
      if (it->url.size() >= suffix.size() &&
          it->url.compare(it->url.size() - suffix.size(), suffix.size(), suffix) == 0) {
        Done d = std::move(it->done);
        requests.erase(it);
        d(std::move(r));
        return true;
      }
    }
    return false;
  }
  std::vector<Request> requests;
  std::vector<std::string> urls;

 private:
  Id next_ = 0;
};

}  // namespace lk::test
