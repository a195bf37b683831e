// The download task: its event table, the progress unit and its own retries.
#include "launcherkit/downloader/DownloadTask.h"

#include <gtest/gtest.h>

#include "HotUpdateSupport.h"
#include "platform/assets/Fetcher.h"
#include "support/ScopedLoader.h"

namespace lk {
namespace {

using D = downloader_def;
using E = assets::EventAssetsManager;

// Builds download tasks directly, without starting a module through the manager, and hands them
// events by hand. The scripted fetcher shows which requests a task makes by itself.
class TaskTest : public test::DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    fetcher = std::make_shared<test::ScriptedFetcher>();
    assets::setFetcherForTesting(fetcher);
    loadDownloader();
  }
  void TearDown() override {
    DownloaderTest::TearDown();
    assets::setFetcherForTesting(nullptr);
  }
  std::unique_ptr<DownloadTask> make(const std::string& dir, const std::string& local = "") {
    // The folder name goes into the addresses and is also passed on its own; the progress unit is
    // tested by varying it.
    DownloadInfo info{"http://h/" + dir + "assets/", "http://h/" + dir + "project.manifest",
                      "http://h/" + dir + "version.manifest", dir};
    // An empty `local` selects the placeholder manifest. The nullopt is the path of the script
    // list, which only the ReFreshScripts test supplies.
    return std::make_unique<DownloadTask>(local.empty() ? TEMPMANIFEST() : local,
                                          writable() + "download/src/hall/", std::nullopt, "hall",
                                          info);
  }
  // Bytes come before files: event(code, id, 30, 70) reports 30 percent by size and 70 by number
  // of files.
  static E event(int code, std::string id = "a", double bytes = 0, double files = 0) {
    return E(code, std::move(id), bytes, files, {});
  }
  std::shared_ptr<test::ScriptedFetcher> fetcher;
};

TEST_F(TaskTest, ConstructionFetchesNothing) {
  auto t = make("hall/");
  EXPECT_EQ(t->tag, "hall");
  EXPECT_EQ(t->state, D::UpdateInit);
  EXPECT_EQ(t->errorCode, -1);
  EXPECT_EQ(t->percent, -1);
  EXPECT_EQ(t->downloadFailTime, 0);
  EXPECT_TRUE(fetcher->urls.empty());
  // The listener is registered on construction, before Update sends the first request.
  EXPECT_EQ(assets::registeredAssetsListeners(), 1u);
  t->Update();
  EXPECT_EQ(t->state, D::Updating);
  EXPECT_EQ(fetcher->urls.back(), "http://h/hall/version.manifest");
}

struct CodeCase {
  int event;
  int code;  // errorCode afterwards; -1: unchanged
};

// The event codes are written as plain numbers, so a renumbering of the constants would show up
// here. Progress and failed updates have tests of their own below.
TEST_F(TaskTest, EventTable) {
  const CodeCase table[] = {{0, D::Update_NoManifest},
                            {1, D::Update_ErrorDlMF},
                            {2, D::Update_ErrorPMF},
                            {3, D::Update_NewVersion},
                            {4, D::Update_NoUpdate},
                            {6, -1},
                            {7, -1},
                            {8, D::Update_Finished},
                            {10, D::Update_FailedExplode},
                            {11, -1},
                            {12, -1}};
  for (const auto& c : table) {
    // A new task for each row, so that a code set by an earlier event cannot pass for the result
    // of this one.
    auto t = make("hall/");
    t->OnAssetsMEvent(event(c.event));
    EXPECT_EQ(t->errorCode, c.code) << "event " << c.event;
    EXPECT_EQ(t->percent, -1) << "event " << c.event;
  }
}

struct UnitCase {
  const char* dir;
  const char* local;  // "" for the placeholder
  bool byBytes;
};

TEST_F(TaskTest, ProgressUnitAndManifestProgressIgnored) {
  // The second and last rows differ only in the local manifest's path, yet one counts files and
  // the other bytes: the folder name alone does not decide.
  const UnitCase table[] = {{"first_hall/", "", true},
                            {"hall/", "", false},
                            {"soUpdate_x/", "", true},
                            {"hall/", "/data/first/temp.manifest", true}};
  for (const auto& c : table) {
    auto t = make(c.dir, c.local);
    EXPECT_EQ(t->fileOlnyOne, c.byBytes) << c.dir << c.local;
    // Progress of the two manifests is not progress of the module, so percent stays at -1 although
    // the events carry 50 and 60.
    t->OnAssetsMEvent(event(E::kProgress, "@version", 50, 60));
    t->OnAssetsMEvent(event(E::kProgress, "@manifest", 50, 60));
    EXPECT_EQ(t->percent, -1);
    t->OnAssetsMEvent(event(E::kProgress, "src/a.cat", 30, 70));
    EXPECT_EQ(t->percent, c.byBytes ? 30 : 70) << c.dir;
  }
}

TEST_F(TaskTest, ThreeRetriesOfFailedAssetsThenCodeFour) {
  auto t = make("hall/");
  // A known code is set beforehand to show that the first three failures leave it alone. The
  // fourth replaces it with Update_Failed and puts the count back to 0.
  t->errorCode = D::Update_NewVersion;
  for (int i = 1; i <= 3; ++i) {
    t->OnAssetsMEvent(event(E::kUpdateFailed));
    EXPECT_EQ(t->downloadFailTime, i);
    EXPECT_EQ(t->errorCode, D::Update_NewVersion);
  }
  t->OnAssetsMEvent(event(E::kUpdateFailed));
  EXPECT_EQ(t->errorCode, D::Update_Failed);
  EXPECT_EQ(t->downloadFailTime, 0);
  t->OnAssetsMEvent(event(E::kUpdateFailed));  // a later run of failures retries again
  EXPECT_EQ(t->downloadFailTime, 1);
}

TEST_F(TaskTest, ExitTwiceReleasesOnce) {
  auto t = make("hall/");
  // A weak pointer watches the assets manager without keeping it alive; it expires at Exit only if
  // the task held the last reference.
  std::weak_ptr<assets::AssetsManager> am = t->assetsManager();
  t->Exit();
  EXPECT_TRUE(am.expired());
  EXPECT_EQ(assets::registeredAssetsListeners(), 0u);
  t->Exit();
  t->Update();  // nothing left to call
  // Even after Exit the caller gets a valid, empty JSON list.
  EXPECT_EQ(t->getDownloadUnits(), "[]");
}

TEST_F(TaskTest, ReFreshScriptsDropsTheListedModules) {
  // The keys are file paths. The leading "src/" is dropped and the slashes become dots: "src/a/b"
  // gives "a.b", while the inner "src" of the first key stays in
  // "launcherkit.src.base.Tools_Base".
  test::writeText(writable() + "codes.json",
                  R"({"src/launcherkit/src/base/Tools_Base":1,"src/a/b":2})");
  test::ScopedLoader tools("launcherkit.src.base.Tools_Base",
                           [](const std::string&) { return std::any(1); });
  // The module must be loaded first, or its absence afterwards would prove nothing.
  modules().require("launcherkit.src.base.Tools_Base");
  DownloadInfo info{"u", "m", "v", "hall/"};
  DownloadTask t(TEMPMANIFEST(), writable(), writable() + "codes.json", "hall", info);
  t.ReFreshScripts();
  EXPECT_TRUE(logged("**********tb:launcherkit.src.base.Tools_Base"));
  EXPECT_FALSE(modules().isLoaded("launcherkit.src.base.Tools_Base"));
  // This module was never loaded by the test; the walk over the list still names it and does not
  // fail.
  EXPECT_TRUE(logged("**********tb:a.b"));
  DownloadTask none(TEMPMANIFEST(), writable(), writable() + "missing.json", "hall", info);
  none.ReFreshScripts();  // an unreadable list does nothing
}

}  // namespace
}  // namespace lk
