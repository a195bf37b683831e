// The road after an accepted login, end to end on loopback: the hot-update JSON names the
// packed, signed sample lobby on a real HTTP server; GetVersionDone downloads it with the bar
// on the login screen's loading screen, checks its library, hands over, and the sample
// lobby's screen shows the account. An installed tree that this build refuses is fetched
// again by the retry; a damaged lobby file is fetched alone by the next start.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "hotupdate/TreeServer.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/login/DownloadingHall.h"
#include "launcherkit/data/LoginData.h"
#include "platform/IoWait.h"

namespace lk {
namespace {

using nlohmann::json;

class LobbyRoadTest : public test::LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    server = std::make_unique<test::LoopbackTreeServer>(tmp / "tree");
    loadDownloader();
    strip = std::make_shared<test::TestStrip>(scene);
    auto login = std::make_shared<LoginData>();
    login->SetAccount("road_user");
    env().set<LoginData>(LoginData::kGlobal, login);
  }
  void TearDown() override {
    strip.reset();
    LobbyTest::TearDown();
    server.reset();
  }
  void publish(const std::string& variant, const std::string& version) {
    publishSigned(variant, version, key);
  }
  // Packs the variant into the served tree, signed with `signer` (unsigned without one), and
  // gives the server table to the record.
  void publishSigned(const std::string& variant, const std::string& version,
                     std::optional<assets::SigningKey> signer) {
    pack::PackOptions o{test::samplePackage(variant), tmp / "tree", "hall", version,
                        server->baseUrl(), signer};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    env().get<hotfixJson>("hotfixJson")
        ->LoadServerJson(pack::hotUpdateJsonFor(o));
  }
  bool runUntilShown(const std::string& line) {
    return runUntilTrue([&] { return logged(line); });
  }
  bool runUntilTrue(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000; ++i) {
      if (pred()) return true;
      EXPECT_TRUE(assets::waitForIdleWorkers(30.0));
      waitForIo(5);
      host().loop.runFrame();
    }
    return false;
  }
  void settle() {
    runUntil([] { return gCoros_Count() == 0; });
    goexec();
  }

  std::unique_ptr<test::TreeServer> server;
  std::shared_ptr<test::TestStrip> strip;
};

TEST_F(LobbyRoadTest, TheDownloadedSampleLobbyTakesOverAndAnUpdateBringsTheNewEdition) {
  publish("package", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 1"));
  settle();
  ASSERT_TRUE(strip->layer);
  EXPECT_EQ(strip->layer->tips()->getString(), "正在更新大厅...(v1.0.0)");
  EXPECT_FALSE(strip->layer->isVisible());
  EXPECT_GE(countLogs("hall p:"), 1);
  EXPECT_EQ(countLogs("lobby package hall opened:"), 2) << "the check, then the hand-over";
  EXPECT_NE(dump().find("road_user"), std::string::npos) << dump();

  // The server publishes edition 2; the next login updates and hands over to it.
  publish("edition2", "1.0.1");
  logs.clear();
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 2"));
  settle();
  EXPECT_EQ(server->countRequests("hall/assets/lib/libhall.so"), 1) << "only what changed";
}

// An installed tree that the app refuses to open is mended by the retry: the tree an earlier
// build installed is unsigned, or signed with the key of an earlier build, and this build has
// a new HotUpdatePublicKey. The server holds the same edition signed with the new key.
class RefusedTreeTest : public LobbyRoadTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Installs the tree through a real update of the earlier build (signed with its own key
  // when the parameter says so, else unsigned by a build without a key), then switches to
  // this build's key.
  void installEarlierTree() {
    std::optional<assets::SigningKey> old;
    if (GetParam()) {
      std::string error;
      old = assets::generateSigningKey(tmp / "old.pem", &error);
      ASSERT_TRUE(old) << error;
      setBuildConfig({{"HotUpdatePublicKey", old->publicBase64}});
    } else {
      setBuildConfig(json::object());
    }
    publishSigned("package", "1.0.0", old);
    std::optional<bool> updated;
    go([&]() -> Task<void> { updated = co_await DownloadingHall(strip->loadingLayer()); });
    ASSERT_TRUE(runUntilTrue([&] { return updated.has_value(); }));
    ASSERT_TRUE(*updated);
    settle();
    setBuildConfig({{"HotUpdatePublicKey", key->publicBase64}});
    ASSERT_FALSE(checkLobbyPackage("hall"));
    server->clearRequests();
    logs.clear();
  }
  bool questionShown() const { return dump().find(kQuestion) != std::string::npos; }
  // Runs until the lobby is shown or the check has refused the tree `refusals` times.
  void runUntilLobbyOrRefused(int refusals) {
    ASSERT_TRUE(runUntilTrue([&] {
      return logged("hall.src.main: lobby shown") ||
             (countLogs("lobby package hall refused:") >= refusals && questionShown());
    }));
  }
  void retry() {
    driver->seconds(0.25);  // the box has grown
    ASSERT_TRUE(driver->tap("_lang_btn_confirm"));
  }
  static constexpr const char* kQuestion = "更新大厅失败，是否重试?";
};

TEST_P(RefusedTreeTest, RetryDownloadsTheServersTreeAndTheHandOverReachesTheLobby) {
  installEarlierTree();
  publish("package", "1.0.0");  // the same edition, signed with this build's key
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  runUntilLobbyOrRefused(1);
  ASSERT_TRUE(questionShown());
  EXPECT_FALSE(logged("hall.src.main"));
  // The refused tree counts as damaged, also for the next start.
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall"));

  retry();
  runUntilLobbyOrRefused(2);
  EXPECT_TRUE(logged("hall.src.main: lobby shown for account 'road_user', edition 1"));
  EXPECT_EQ(countLogs("lobby package hall refused:"), 1);
  EXPECT_GE(server->countRequests("hall/assets/lib/libhall.so"), 1) << "fetched again";
  settle();
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall")) << "checked again after the download";
  EXPECT_FALSE(host().director.isEnded());
}

TEST_P(RefusedTreeTest, ATreeRefusedAgainAfterAFreshDownloadAsksAgainAndLoadsNothing) {
  installEarlierTree();
  // The server's tree verifies, but its library is built for another interface.
  publish("other-interface", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  runUntilLobbyOrRefused(1);
  ASSERT_TRUE(questionShown());

  retry();
  runUntilLobbyOrRefused(2);
  EXPECT_TRUE(questionShown());
  EXPECT_EQ(countLogs("lobby package hall refused:"), 2);
  EXPECT_TRUE(logged("is built for interface version 2"));
  EXPECT_GE(server->countRequests("hall/assets/lib/libhall.so"), 1) << "fetched afresh";
  EXPECT_EQ(countLogs("lobby package hall opened:"), 0);
  EXPECT_FALSE(logged("hall.src.main"));
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall")) << "still damaged for the next start";

  // The next start, once the server holds a good tree again, downloads it and goes on.
  settle();
  env().set("hotfixJson", std::make_shared<hotfixJson>());
  sDownloadMgr()->Init();
  publish("package", "1.0.0");
  server->clearRequests();
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  runUntilLobbyOrRefused(3);
  EXPECT_TRUE(logged("hall.src.main: lobby shown"));
  EXPECT_GE(server->countRequests("hall/assets/lib/libhall.so"), 1);
}

// A lobby file other than the library damaged after the install (the layout altered by one
// appended byte, or deleted): the open does not digest it, so the start that finds it fails in
// the hand-over and fetches nothing; the next start's update checks every file, fetches only
// the damaged one and shows the lobby with the file as packed. The start after that finds a
// healthy lobby and asks the server for nothing.
class DamagedLobbyFileTest : public LobbyRoadTest, public ::testing::WithParamInterface<bool> {
 protected:
  // What the next start does up to the lobby: a new record read from disk, a new manager,
  // the server table of the login's answer, the lobby update and the hand-over.
  void nextStart() {
    settle();
    forgetLobby();
    ASSERT_EQ(LobbyLibrary::openCount(), 0);
    env().set("hotfixJson", std::make_shared<hotfixJson>());
    sDownloadMgr()->Init();
    publish("package", "1.0.0");
    server->clearRequests();
    logs.clear();
    go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  }
};

TEST_P(DamagedLobbyFileTest, TheNextStartFetchesOnlyTheDamagedFileAndEntersTheLobby) {
  const std::string rel = "res/studio/csb/HallLayer.csb";
  const std::string layout = hallTree() + rel;
  const std::string packed = test::readText(test::samplePackage() + "/" + rel);
  publish("package", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  ASSERT_EQ(test::readText(layout), packed);

  if (GetParam())
    test::writeText(layout, packed + "x");
  else
    assets::removePath(layout);
  nextStart();
  ASSERT_TRUE(runUntilTrue([] { return gCoros_Count() == 0; }));
  settle();
  EXPECT_TRUE(logged(GetParam() ? "cannot read " + layout : "file not found:" + layout));
  EXPECT_FALSE(logged("hall.src.main: lobby shown"));
  EXPECT_EQ(server->countRequests("hall/"), 0) << "the record said checked";
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall")) << "cleared for the next start";

  nextStart();
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 1"));
  settle();
  EXPECT_EQ(test::readText(layout), packed);
  EXPECT_EQ(server->countRequests("hall/assets/"), 1) << "only the damaged file";
  EXPECT_EQ(server->countRequests("hall/assets/" + rel), 1);
  EXPECT_EQ(server->countRequests("first_hall/"), 0);
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));

  nextStart();
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  settle();
  EXPECT_EQ(server->countRequests("hall/"), 0) << "no update and no digest pass";
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
}

INSTANTIATE_TEST_SUITE_P(Layout, DamagedLobbyFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "OneByteAppended" : "Deleted";
                         });

// A build without a key can open no tree at all: the tree is not the fault, and it is not
// fetched again.
TEST_F(LobbyRoadTest, WithoutAPublicKeyARefusedTreeIsNotFetchedAgain) {
  publish("package", "1.0.0");
  std::optional<bool> updated;
  go([&]() -> Task<void> { updated = co_await DownloadingHall(strip->loadingLayer()); });
  ASSERT_TRUE(runUntilTrue([&] { return updated.has_value(); }));
  ASSERT_TRUE(*updated);
  settle();
  const std::string manifest = test::readText(hallTree() + "project.manifest");
  setBuildConfig(json::object());
  server->clearRequests();
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilTrue([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; }));
  EXPECT_TRUE(logged("no HotUpdatePublicKey"));
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
  EXPECT_EQ(test::readText(hallTree() + "project.manifest"), manifest);
  settle();
  EXPECT_EQ(server->countRequests("hall/"), 0);
}

INSTANTIATE_TEST_SUITE_P(Installed, RefusedTreeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "SignedWithTheOldKey" : "Unsigned";
                         });

}  // namespace
}  // namespace lk
