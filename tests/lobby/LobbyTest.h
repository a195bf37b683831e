#pragma once
// Fixtures of the lobby tests: the screen kit on a running scene, the hot-update engine on the
// test's writable area, a signing key of the test's own given as the packaging
// configuration's HotUpdatePublicKey, and the sample lobby package that CMake built
// (<build>/samples/hall/<variant>/: lib/libhall.so and res/).
//
// `installTree` puts a package folder into the writable area's download/src/hall/ as an
// update leaves it: the files and the stored project.manifest, signed or not. At the end the
// lobby's modules are dropped, the globals go, and no library may be left open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "hotupdate/HotUpdateSupport.h"
#include "launcherkit/KitFixture.h"
#include "launcherkit/LobbyGameManager.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/lobby/LobbyLibrary.h"
#include "launcherkit/lobby/LobbyPackages.h"
#include "launcherkit/login/LoginStrip.h"
#include "pack/lib/PackTree.h"
#include "platform/assets/ManifestSignature.h"

namespace lk::test {

// The login screen's loading strip as the flows see it, with a record of what they did.
class TestStrip final : public LoginStrip {
 public:
  explicit TestStrip(std::shared_ptr<engine::Scene> scene) : scene_(std::move(scene)) {}
  void ShowLoadingNode(bool show) override {
    shown = show;
    events.push_back(show ? "show" : "hide");
  }
  void SetLoadingPercent(double percent) override {
    events.push_back("percent " + std::to_string(static_cast<int>(percent)));
  }
  void SetLoadingTips(const std::string& text) override { events.push_back("tips " + text); }
  std::shared_ptr<bootstrap::LoadingLayer> loadingLayer() override {
    if (!layer) {
      layer = bootstrap::LoadingLayer::create();
      if (layer) scene_->addChild(layer);
    }
    return layer;
  }
  bool shown = false;
  std::vector<std::string> events;
  std::shared_ptr<bootstrap::LoadingLayer> layer;

 private:
  std::shared_ptr<engine::Scene> scene_;
};

inline std::string samplePackage(const std::string& variant = "package") {
  return std::string(LK_BUILD_DIR) + "/samples/hall/" + variant;
}

class LobbyTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    registerDownloaderModules();
    for (const char* m : kDownloaderModules) modules().drop(m);
    registerLobbyPackages();
    dropLobby();
    std::string error;
    key = assets::generateSigningKey(tmp / "key.pem", &error);
    ASSERT_TRUE(key) << error;
    setBuildConfig({{"HotUpdatePublicKey", key->publicBase64}});
  }
  void TearDown() override {
    if (auto m = sDownloadMgr()) {
      m->Init();
      host().director.getScheduler().unschedule(m->ScheduleID);
    }
    for (const char* m : kDownloaderModules) modules().drop(m);
    dropLobby();
    KitTest::TearDown();  // the globals go here, and the lobby screen with the scene
    EXPECT_EQ(LobbyLibrary::openCount(), 0) << "a lobby library was left open";
  }
  // Every cached module of the lobby packages.
  static void dropLobby() {
    for (const auto& name : modules().loadedNames())
      if (!lobbyPackageOf(name).empty()) modules().drop(name);
  }
  // What the end of a run does to the lobby: its modules go, and the globals its loading set,
  // so that the library can close.
  static void forgetLobby() {
    dropLobby();
    for (const char* g : {lobby::kUserDataSlot, lobby::kGameDataSlot, lobby::kToolsSlot,
                          kGameManagerSlot, "Log", "G_SetExchangeSearchPaths"})
      env().erase(g);
  }
  std::shared_ptr<DownloadManager> loadDownloader() { return loadDownloaderAsPackageMain(); }
  std::string hallTree() const { return writableDir + "download/src/hall/"; }

  // Copies `packageDir` into the tree with the manifest the second phase of an update stores
  // (signed with `signer` when given); `edit` may change the files before the manifest is
  // written or after (see the tests).
  void installTree(const std::string& packageDir, const assets::SigningKey* signer) {
    namespace fs = std::filesystem;
    const std::string out = tmp / ("packs/" + std::to_string(++packs_));
    pack::PackOptions o{packageDir, out, "hall", "1.0.3", "http://tree.invalid/", std::nullopt};
    if (signer) o.key = *signer;
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    assets::removePath(hallTree());
    fs::create_directories(hallTree());
    fs::copy(packageDir, hallTree(), fs::copy_options::recursive);
    auto manifest = assets::Manifest::parse(readText(out + "/hall/project.manifest"));
    ASSERT_TRUE(manifest);
    writeText(hallTree() + "project.manifest", manifest->storedText());
  }
  std::string library() const { return hallTree() + LobbyLibrary::libraryPathIn("hall"); }

  TempDir tmp;
  std::optional<assets::SigningKey> key;

 private:
  int packs_ = 0;
};

}  // namespace lk::test
