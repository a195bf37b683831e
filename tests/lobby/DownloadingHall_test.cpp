// The lobby update after login against packed trees on an in-process server: nothing to do,
// the hall alone, one module alone moving the bar by its own percentage, both with one bar
// that never goes back, a retry whose bar starts empty, a failed hall beside a finished
// launcher package, a reload that raises, and the reload itself.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "catalog/CatalogueLoader.h"
#include "hotupdate/TreeServer.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/const_def.h"
#include "launcherkit/login/DownloadingHall.h"
#include "bootstrap/utils.h"

namespace lk {
namespace {

using nlohmann::json;

class DownloadingHallTest : public test::LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    auto s = std::make_unique<test::InProcessTreeServer>(tmp / "tree");
    fetcher = std::shared_ptr<assets::Fetcher>(s.get(), [](assets::Fetcher*) {});
    assets::setFetcherForTesting(fetcher);
    server = std::move(s);
    mgr = loadDownloader();
    layer = bootstrap::LoadingLayer::create();
    scene->addChild(layer);
    test::writeText(tmp / "kit/src/launcherkit/res/a.txt", "launcher data");
    env().set(kReLoadLauncherKitSlot, std::make_shared<ReLoadLauncherKitFn>([this] {
                order.push_back("reload");
              }));
  }
  void TearDown() override {
    mgr.reset();
    layer.reset();
    LobbyTest::TearDown();
    assets::setFetcherForTesting(nullptr);
    fetcher.reset();
    server.reset();
  }
  // Packs a module into the served tree; gives the key of its first-phase archive.
  std::string pack(const std::string& module, const std::string& source) {
    pack::PackOptions o{source, tmp / "tree", module, "1.0.3", server->baseUrl(), *key};
    auto r = pack::packModule(o);
    EXPECT_TRUE(r.ok) << r.error;
    return r.archiveKey;
  }
  void serve(json modulesTable) {
    hotfix()->LoadServerJson(json({{"url", server->baseUrl()}, {"modules", modulesTable}}).dump());
  }
  std::shared_ptr<hotfixJson> hotfix() { return env().get<hotfixJson>("hotfixJson"); }
  void start() {
    go([this]() -> Task<void> {
      result = co_await DownloadingHall(layer);
      order.push_back(*result ? "returned true" : "returned false");
    });
  }
  bool finish(int maxFrames = 20000) {
    return runUntilSettled([&] { return result.has_value(); }, maxFrames);
  }
  bool runUntilSettled(const std::function<bool()>& pred, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      EXPECT_TRUE(assets::waitForIdleWorkers(30.0));
      host().loop.runFrame();
    }
    return pred();
  }
  double bar() const { return layer->loadingBar()->getPercent(); }

  std::unique_ptr<test::TreeServer> server;
  std::shared_ptr<assets::Fetcher> fetcher;
  std::shared_ptr<DownloadManager> mgr;
  std::shared_ptr<bootstrap::LoadingLayer> layer;
  std::optional<bool> result;
  std::vector<std::string> order;
};

TEST_F(DownloadingHallTest, NothingToUpdateReturnsAtOnceAndLeavesTheLoadingScreenAlone) {
  layer->setVisible(false);
  start();
  runFrames(1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_FALSE(layer->isVisible());
  EXPECT_FALSE(layer->loadingBar()->isVisible());
  EXPECT_EQ(layer->tips()->getString(), "");
  EXPECT_TRUE(mgr->UpdatingCallBack.empty());
}

TEST_F(DownloadingHallTest, TheHallAloneDownloadsIntoALoadableTreeWithItsVersionInTheTip) {
  pack("hall", test::samplePackage());
  serve({{"hall", {{"version", "1.0.3"}}}});
  start();
  runFrames(1);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->tips()->getString(), "正在更新大厅...(v1.0.3)");
  ASSERT_TRUE(finish());
  EXPECT_TRUE(*result);
  EXPECT_EQ(countLogs("update done:hall"), 1);
  EXPECT_EQ(order, std::vector<std::string>{"returned true"}) << "no reload without launcherkit";
  EXPECT_FALSE(layer->isVisible()) << "hidden";
  runFrames(30);
  EXPECT_NEAR(bar(), 100, 0.5) << "the last rate set was full";
  EXPECT_EQ(layer->getParent(), scene) << "never removed";
  // What the update stored is what the hand-over may load.
  EXPECT_TRUE(checkLobbyPackage("hall"));
}

TEST_F(DownloadingHallTest, BothModulesShareOneBarThatNeverGoesBack) {
  const std::string hallZip = pack("hall", test::samplePackage());
  const std::string kitZip = pack("launcherkit", tmp / "kit");
  serve({{"hall", {{"version", "1.0.3"}}}, {"launcherkit", {{"version", "1.0.3"}}}});
  // The archives hang, so the tasks' percentages are the test's to set.
  server->setFault("first_hall/assets/" + hallZip, {test::Fault::kHang, 0, 1});
  server->setFault("first_launcherkit/assets/" + kitZip, {test::Fault::kHang, 0, 1});
  start();
  ASSERT_TRUE(runUntilSettled([&] { return server->hanging() == 2; }, 600));
  EXPECT_EQ(mgr->updateTask.size(), 2u) << "both started before the first progress";
  mgr->updateTask["hall"]->percent = 80;
  mgr->updateTask["launcherkit"]->percent = 20;
  // Each poll moves the bar on towards the combined percentage.
  runFrames(120);
  EXPECT_NEAR(bar(), 50, 0.5);
  // A lower value (the second phase's new task starts at -1) never moves the bar back.
  mgr->updateTask["hall"]->percent = -1;
  mgr->updateTask["launcherkit"]->percent = 10;
  runFrames(120);
  EXPECT_NEAR(bar(), 50, 0.5);
  // The hanging archives time out and are fetched again; both updates end.
  ASSERT_TRUE(finish());
  EXPECT_TRUE(*result);
  EXPECT_EQ(countLogs("update done:"), 2);
  EXPECT_FALSE(layer->isVisible());
}

// One module alone: the bar follows its best percentage, not a share of two.
TEST_F(DownloadingHallTest, OneModuleAloneMovesTheBarByItsOwnPercentage) {
  for (const std::string module : {"hall", "launcherkit"}) {
    SCOPED_TRACE(module);
    // A device that has nothing yet, so the other module needs no update.
    result.reset();
    assets::removePath(writableDir + "download");
    test::writeText(writableDir + "hotfix.json", "{}");
    env().set("hotfixJson", std::make_shared<hotfixJson>());
    const std::string zip =
        pack(module, module == "hall" ? test::samplePackage() : tmp / "kit");
    serve({{module, {{"version", "1.0.3"}}}});
    server->setFault("first_" + module + "/assets/" + zip, {test::Fault::kHang, 0, 1});
    start();
    ASSERT_TRUE(runUntilSettled([&] { return server->hanging() == 1; }, 600));
    ASSERT_EQ(mgr->updateTask.size(), 1u);
    for (double percent : {10.0, 35.0, 60.0, 90.0}) {
      SCOPED_TRACE(percent);
      mgr->updateTask[module]->percent = percent;
      runFrames(60);
      EXPECT_NEAR(bar(), percent, 0.5);
    }
    ASSERT_TRUE(finish());
    EXPECT_TRUE(*result);
    EXPECT_NEAR(bar(), 100, 0.5);
  }
}

TEST_F(DownloadingHallTest, AFailedHallReturnsFalseOnlyAfterTheLauncherPackageEndedAndReloaded) {
  const std::string hallZip = pack("hall", test::samplePackage());
  pack("launcherkit", tmp / "kit");
  serve({{"hall", {{"version", "1.0.3"}}}, {"launcherkit", {{"version", "1.0.3"}}}});
  server->setFault("first_hall/assets/" + hallZip, {test::Fault::kStatus, 404, -1});
  start();
  ASSERT_TRUE(finish());
  EXPECT_FALSE(*result);
  EXPECT_EQ(order, (std::vector<std::string>{"reload", "returned false"}));
  EXPECT_EQ(mgr->updateTask.count("hall"), 0u) << "released, so a retry can start it again";
  EXPECT_FALSE(layer->isVisible());
  EXPECT_FALSE(host().director.isEnded()) << "no failure box of the manager's own";
}

// A failed update leaves the bar full when it hides the screen; the retry's update shows it
// again and its bar only goes up from its first frame, every frame drawn with the percent of
// the bar beside it.
TEST_F(DownloadingHallTest, TheRetrysBarStartsEmptyAndNeverGoesBack) {
  const std::string hallZip = pack("hall", test::samplePackage());
  serve({{"hall", {{"version", "1.0.3"}}}});
  server->setFault("first_hall/assets/" + hallZip, {test::Fault::kStatus, 404, -1});
  start();
  ASSERT_TRUE(finish());
  ASSERT_FALSE(*result);
  runFrames(30);
  ASSERT_NEAR(bar(), 100, 0.5) << "hidden full";

  server->clearFaults();
  result.reset();
  std::vector<std::string> disagreements;
  host().loop.addRenderer([&] {
    if (!layer->isVisible()) return;
    const std::string percent = std::to_string(static_cast<int>(bar())) + "%";
    if (layer->percent()->getString() != percent)
      disagreements.push_back("bar " + percent + ", text " + layer->percent()->getString());
  });
  start();
  std::vector<double> shown;
  ASSERT_TRUE(runUntilSettled(
      [&] {
        if (layer->isVisible()) shown.push_back(bar());
        return result.has_value();
      },
      20000));
  EXPECT_TRUE(*result);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_LT(shown.front(), 1.0);
  for (size_t i = 1; i < shown.size(); ++i)
    ASSERT_GE(shown[i], shown[i - 1]) << "frame " << i;
  EXPECT_TRUE(disagreements.empty()) << testing::PrintToString(disagreements);
}

TEST_F(DownloadingHallTest, AReloadThatRaisesRunsOnceAndTheUpdateStillEnds) {
  pack("launcherkit", tmp / "kit");
  serve({{"launcherkit", {{"version", "1.0.3"}}}});
  int reloads = 0;
  env().set(kReLoadLauncherKitSlot, std::make_shared<ReLoadLauncherKitFn>([&] {
              ++reloads;
              throw std::runtime_error("catalogue client_lobby does not load");
            }));
  start();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(*result) << "launcherkit was marked done before the reload";
  runFrames(60);  // more polls
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(countLogs("catalogue client_lobby does not load"), 1);
  EXPECT_TRUE(mgr->updateTask.empty());
}

// The reload after the lobby update, on the app's own catalogues.
class ReLoadAfterLoginTest : public test::LobbyTest {};

TEST_F(ReLoadAfterLoginTest, CataloguesConstDefDeviceAndToolsBaseAreLoadedAnew) {
  InstallCatalogueModules(CatalogueFiles());
  registerDeviceModule(modules());
  registerConstDefModule();
  LoadCatalogueModules(LauncherCatalogueModules());
  modules().require(kConstDefModule);
  env().set<Device>(kDeviceSlot, modules().require<Device>(kDeviceModule));
  auto catalogue = modules().require<const Catalogue>(CatalogueModuleName("client_login"));
  ASSERT_TRUE(catalogue);
  auto device = env().get<Device>(kDeviceSlot);
  auto tools = Tools_Base::global();
  auto defs = env().get<const_def>(kConstDefSlot);
  registerDownloadingHallModule();
  modules().drop(kDownloadingHallModule);
  modules().require(kDownloadingHallModule);
  auto reload = env().get<ReLoadLauncherKitFn>(kReLoadLauncherKitSlot);
  ASSERT_TRUE(reload && *reload);
  (*reload)();
  EXPECT_NE(env().get<Device>(kDeviceSlot), device);
  EXPECT_TRUE(env().get<Device>(kDeviceSlot));
  EXPECT_NE(Tools_Base::global(), tools);
  EXPECT_TRUE(Tools_Base::global());
  EXPECT_NE(env().get<const_def>(kConstDefSlot), defs);
  for (const auto& m : LauncherCatalogueModules()) EXPECT_TRUE(modules().isLoaded(m)) << m;
  EXPECT_NE(modules().require<const Catalogue>(CatalogueModuleName("client_login")), catalogue)
      << "read again";
  modules().drop(kDownloadingHallModule);
  // Each Device asks the host from a shell task; the runner ends them at its next ticks.
  EXPECT_TRUE(runUntil([] { return !utils::hasShellScheduler(); }, 10));
}

}  // namespace
}  // namespace lk
