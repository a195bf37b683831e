// The failure box: a module that fails without a FailedCallBack shows the package's message
// box with one button, and the button ends the app.
#include <gtest/gtest.h>

#include "HotUpdateSupport.h"
#include "TreeServer.h"
#include "launcherkit/KitFixture.h"
#include "pack/lib/PackTree.h"
#include "platform/engine/ui/Text.h"

namespace lk {
namespace {

// Runs the real download manager against an in-process server whose tree comes from the pack tool,
// and makes that server refuse the first manifest until the manager gives up. SetUp puts the
// server in place as the fetcher before it loads the downloader and takes the manager. TearDown
// stops the manager's poll, drops the downloader's modules and globals, and only then lets the
// server go.
class FailureBoxTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    fileUtils().setWritablePath(tmp / "writable");
    assets::makeFolders(tmp / "writable");
    registerDownloaderModules();
    for (const char* m : kDownloaderModules) modules().drop(m);
    server = std::make_unique<test::InProcessTreeServer>(tmp / "tree");
    // The deleter does nothing because `server` stays the owner. The fetcher therefore has to be
    // reset before `server` is, or it would point at a destroyed object.
    assets::setFetcherForTesting(std::shared_ptr<assets::Fetcher>(server.get(), [](auto*) {}));
    modules().require(kDownloaderInitModule);
    mgr = sDownloadMgr();
    mgr->Init();
    env().set("hotfixJson", std::make_shared<hotfixJson>());
  }
  void TearDown() override {
    mgr->Init();
    host().director.getScheduler().unschedule(mgr->ScheduleID);
    mgr.reset();
    for (const char* m : kDownloaderModules) modules().drop(m);
    for (const char* g : {"downloader_def", "sDownloadMgr", "hotfixJson", "TEMPMANIFEST"})
      env().erase(g);
    assets::setFetcherForTesting(nullptr);
    server.reset();
    KitTest::TearDown();
  }
  test::TempDir tmp;
  std::unique_ptr<test::InProcessTreeServer> server;
  std::shared_ptr<DownloadManager> mgr;
};

TEST_F(FailureBoxTest, FailedModuleShowsTheBoxAndItsButtonEndsTheApp) {
  test::writeText(tmp / "pkg/a.txt", "a");
  ASSERT_TRUE(
      pack::packModule({tmp / "pkg", tmp / "tree", "hall", "1.0.1", server->baseUrl(), {}}).ok);
  env()
      .get<hotfixJson>("hotfixJson")
      ->LoadServerJson(nlohmann::json({{"url", server->baseUrl()},
                                       {"modules", {{"hall", nlohmann::json::object()}}}})
                           .dump());
  // `times` keeps its default of -1, so the fault never runs out and the retries get status 500 as
  // well.
  server->setFault("first_hall/project.manifest", {test::Fault::kStatus, 500});
  mgr->StartDownloadTask("hall");
  auto box = [&] { return scene->getChildByName("MsgBoxBaseLayer"); };
  ASSERT_TRUE(runUntil([&] { return box() != nullptr; }, 2000));
  // One download and three retries of the check, then the box.
  EXPECT_EQ(server->countRequests("first_hall/project.manifest"), 4);
  EXPECT_TRUE(logged("HandleCheckFailed"));
  EXPECT_EQ(box()->getChildAs<engine::Text>("bg/text")->getString(), "更新模块失败");
  EXPECT_TRUE(box()->getChild("bg/_lang_btn_ok")->isVisible());
  EXPECT_FALSE(box()->getChild("bg/_lang_btn_cancel")->isVisible());
  // Time passes with the box open, so the next check shows that the box alone does not end the
  // app.
  driver->seconds(0.25);
  EXPECT_FALSE(host().director.isEnded());
  ASSERT_TRUE(driver->tap("_lang_btn_ok"));
  runFrames(2);
  EXPECT_TRUE(host().director.isEnded());
}

}  // namespace
}  // namespace lk
