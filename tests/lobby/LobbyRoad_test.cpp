// The road after an accepted login, end to end on loopback: the hot-update JSON names the
// packed, signed sample lobby on a real HTTP server; GetVersionDone downloads it with the bar
// on the login screen's loading screen, checks its library, hands over, and the sample
// lobby's screen shows the account.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "hotupdate/TreeServer.h"
#include "launcherkit/base/g_coros.h"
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
    pack::PackOptions o{test::samplePackage(variant), tmp / "tree", "hall", version,
                        server->baseUrl(), *key};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    env().get<hotfixJson>("hotfixJson")
        ->LoadServerJson(pack::hotUpdateJsonFor(o));
  }
  bool runUntilShown(const std::string& line) {
    for (int i = 0; i < 20000; ++i) {
      if (logged(line)) return true;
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

}  // namespace
}  // namespace lk
