// The whole road after the login screen, end to end on loopback: the guest auto-login, the
// version-info answer whose hot-update JSON names the packed and signed sample lobby, the
// lobby download with its bar, the check of the lobby's library, the hand-over, and the
// sample lobby's screen in place of the login screen; a damaged lobby layout, which keeps the
// login screen at its start and is mended by the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/BuildConfigAccess.h"
#include "e2e/SignedSampleLobby.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "runtime/Translate.h"
#include "support/LoginFixture.h"

namespace lk {
namespace {

using LobbyRoadTest = test::WithSignedSampleLobby<test::LoginFlowTest>;

TEST_F(LobbyRoadTest, AGuestLoginEndsOnTheSampleLobbysScreen) {
  auto config = standInConfig();
  config["hotfix"] = {{"url", server->baseUrl()}, {"modules", {{"hall", {{"version", "1.0.0"}}}}}};
  start(config);
  // The packaging configuration of this run names the test's own public key.
  setBuildConfig({{"PKG_NAME", "com.test.launcher"}, {"HotUpdatePublicKey", key->publicBase64}});
  ASSERT_TRUE(until([&] { return logged("hall.src.main: lobby shown"); }, 20000)) << dump();
  EXPECT_TRUE(logged("update done:hall"));
  EXPECT_GE(server->countRequests("first_hall/assets/"), 1);
  bool barShown = false, tipShown = false;
  for (const auto& s : screens) {
    if (s.find("正在更新大厅...(v1.0.0)") != std::string::npos) tipShown = true;
    if (s.find("LoadingBar \"loading_bar\"") != std::string::npos) barShown = true;
  }
  EXPECT_TRUE(tipShown);
  EXPECT_TRUE(barShown);
  const std::string scene = dump();
  EXPECT_NE(scene.find("sample lobby, edition 1"), std::string::npos) << scene;
  EXPECT_EQ(scene.find("LoginLayer"), std::string::npos) << "the lobby took the screen";
  // The login screen looked for the lobby's chat module before anything was installed.
  EXPECT_TRUE(logged("lobby package hall is not installed yet"));
  EXPECT_FALSE(logged("lobby package hall refused"));
}

// The lobby's layout damaged after the install, by one appended byte or deleted: the start
// that finds it fails in the hand-over and stays on the login screen with its strip, not on an
// empty scene; the next start fetches only that file and enters the lobby with it as packed.
class DamagedLayoutTest : public LobbyRoadTest, public ::testing::WithParamInterface<bool> {
 protected:
  nlohmann::json config() const {
    auto c = standInConfig();
    c["hotfix"] = {{"url", server->baseUrl()}, {"modules", {{"hall", {{"version", "1.0.0"}}}}}};
    return c;
  }
  void useKey() {
    setBuildConfig({{"PKG_NAME", "com.test.launcher"}, {"HotUpdatePublicKey", key->publicBase64}});
  }
  bool lobbyShown() {
    return until([&] { return logged("hall.src.main: lobby shown"); }, 20000);
  }
};

TEST_P(DamagedLayoutTest, TheFailingStartKeepsTheLoginScreenAndTheNextFetchesTheFileAlone) {
  const std::string rel = "res/studio/csb/HallLayer.csb";
  const std::string layout = writableDir + "download/src/hall/" + rel;
  auto packed = assets::readWholeFile(std::string(LK_BUILD_DIR) + "/samples/hall/package/" + rel);
  ASSERT_TRUE(packed);
  start(config());
  useKey();
  ASSERT_TRUE(lobbyShown()) << dump();
  ASSERT_EQ(assets::readWholeFile(layout), packed);

  if (GetParam())
    ASSERT_TRUE(assets::writeFileAtomically(layout, *packed + "x"));
  else
    assets::removePath(layout);
  server->clearRequests();
  restart(config());
  useKey();
  const std::string failure = GetParam() ? "cannot read " + layout : "file not found:" + layout;
  ASSERT_TRUE(until([&] { return logged(failure); }, 20000)) << dump();
  runFrames(60);  // a second for anything that would still change the screen
  EXPECT_FALSE(logged("hall.src.main: lobby shown"));
  EXPECT_EQ(server->countRequests("hall/"), 0);
  const std::string scene = dump();
  EXPECT_NE(scene.find("LoginLayer \"LoginLayer\""), std::string::npos) << scene;
  EXPECT_EQ(scene.find("HallLayer"), std::string::npos) << scene;
  auto login = screen();
  ASSERT_TRUE(login);
  ASSERT_TRUE(login->loading_layer);
  EXPECT_TRUE(login->loading_layer->isVisibleInTree()) << "the strip stays shown";
  EXPECT_EQ(login->loading_layer->tips()->getString(), TR("正在进入大厅..."));

  server->clearRequests();
  restart(config());
  useKey();
  ASSERT_TRUE(lobbyShown()) << dump();
  EXPECT_EQ(assets::readWholeFile(layout), packed) << "back as packed";
  EXPECT_EQ(server->countRequests("hall/assets/"), 1) << "only the damaged file";
  EXPECT_EQ(server->countRequests("hall/assets/" + rel), 1);
  EXPECT_EQ(server->countRequests("first_hall/"), 0);
  EXPECT_NE(dump().find("sample lobby, edition 1"), std::string::npos) << dump();
}

INSTANTIATE_TEST_SUITE_P(Layout, DamagedLayoutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "OneByteAppended" : "Deleted";
                         });

// The login's strip ends at 100 percent and hides; the lobby update shows it again in the same
// frame. From its first frame to the hand-over the bar the user sees never goes back, and every
// frame drawn with the strip shows the percent of the bar beside it.
TEST_F(LobbyRoadTest, TheLobbyUpdatesBarNeverGoesBack) {
  auto config = standInConfig();
  config["hotfix"] = {{"url", server->baseUrl()}, {"modules", {{"hall", {{"version", "1.0.0"}}}}}};
  start(config);
  setBuildConfig({{"PKG_NAME", "com.test.launcher"}, {"HotUpdatePublicKey", key->publicBase64}});
  int drawn = 0;
  std::vector<std::string> disagreements;
  host().loop.addRenderer([&] {
    auto s = screen();
    auto layer = s ? s->loading_layer : nullptr;
    auto bar = layer ? layer->loadingBar() : nullptr;
    auto text = layer ? layer->percent() : nullptr;
    if (!bar || !text || !layer->isVisible() || !bar->isVisibleInTree()) return;
    ++drawn;
    const std::string percent = std::to_string(static_cast<int>(bar->getPercent())) + "%";
    if (text->getString() != percent)
      disagreements.push_back("bar " + percent + ", text " + text->getString() + ", tips " +
                              (layer->tips() ? layer->tips()->getString() : ""));
  });
  std::vector<double> shown;  // the bar's percent at every frame of the lobby update
  auto look = [&] {
    auto s = screen();
    auto layer = s ? s->loading_layer : nullptr;
    auto bar = layer ? layer->loadingBar() : nullptr;
    auto tips = layer ? layer->tips() : nullptr;
    if (bar && tips && layer->isVisible() && bar->isVisibleInTree() &&
        tips->getString().rfind("正在更新大厅...", 0) == 0)
      shown.push_back(bar->getPercent());
    return logged("hall.src.main: lobby shown");
  };
  ASSERT_TRUE(until(look, 20000)) << dump();
  ASSERT_GE(shown.size(), 3u) << "the update's frames were seen";
  for (size_t i = 1; i < shown.size(); ++i)
    ASSERT_GE(shown[i], shown[i - 1]) << "frame " << i << " of the update";
  EXPECT_LT(shown.front(), 1.0) << "it starts from the empty bar";
  EXPECT_NEAR(shown.back(), 100, 0.5);
  EXPECT_GE(drawn, 3) << "frames with the strip were drawn";
  EXPECT_TRUE(disagreements.empty()) << testing::PrintToString(disagreements);
}

}  // namespace
}  // namespace lk
