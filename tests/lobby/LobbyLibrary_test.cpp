// The lobby package library: opened only from a tree whose signed manifest names the
// library's digest, with the interface version checked first; refused, with its log line and
// nothing loaded, in every other case (no tree at all is not installed yet, not refused);
// closed once nothing refers to it, opened again from the tree as it is then.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "bootstrap/ReportSources.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "runtime/Env.h"

namespace lk {
namespace {

using nlohmann::json;

// Drives the lobby library through checkLobbyPackage and through module loads, on trees that
// installTree writes into the test's own area. The cache, values held by a test and globals can
// each keep a library open, so the tests release them one at a time and follow
// LobbyLibrary::openCount. Log counts complete the picture, because they tell a fresh opening from
// the reuse of an open library, which the open count alone cannot.
class LobbyLibraryTest : public test::LobbyTest {};

TEST_F(LobbyLibraryTest, SignedTreeOpensAndGivesEveryModuleOfTheInterface) {
  installTree(test::samplePackage(), &*key);
  for (const char* name :
       {lobby::kUserDataModule, lobby::kGameDataModule, lobby::kToolsModule, lobby::kDefModule,
        lobby::kConstGameModule, lobby::kGameInfoManagerModule, lobby::kChatLayerModule,
        lobby::kServiceModelModule, lobby::kServicePanelModule, lobby::kErrorUploadModule,
        lobby::kTestPhotoModule}) {
    EXPECT_NO_THROW(modules().require(name)) << name;
  }
  EXPECT_EQ(LobbyLibrary::openCount(), 1) << "one library serves every module";
  EXPECT_EQ(countLogs("lobby package hall opened: " + library()), 1);
  // The module's value is held as a LobbyObject, so the cast also shows that the library and the
  // test agree on the run-time type of LobbyGameData.
  auto data = std::dynamic_pointer_cast<LobbyGameData>(
      modules().require<LobbyObject>(lobby::kGameDataModule));
  ASSERT_TRUE(data);
  // This tests that both fields are present, not that they are nonzero: the report test at the end
  // reads 0 for each.
  EXPECT_TRUE(data->game_id && data->level_id);
  EXPECT_TRUE(env().get<LobbyGameManager>(kGameManagerSlot)) << "GameInfoManager defines it";
  EXPECT_TRUE(env().get<LobbyLog>("Log"));
  auto panel = modules().require<LobbyServicePanel>(lobby::kServicePanelModule);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->stateName, "Panel_service");
  auto upload = modules().require<LobbyErrorUpload>(lobby::kErrorUploadModule);
  ASSERT_TRUE(upload);
  upload->create()->uploadLog("line one");
  EXPECT_EQ(countLogs("hall ErrorUpload:line one"), 1);
  // any_cast throws std::bad_any_cast for any other type, so this checks that the value is a
  // std::string as well as that it has content.
  EXPECT_FALSE(std::any_cast<std::string>(modules().require(lobby::kTestPhotoModule)).empty());
  // A name the package does not provide raises; nothing else changes.
  EXPECT_THROW(modules().require("hall.src.nothing"), ModuleError);
}

// Each way a tree can be unfit: the refusal's log line, no library opened, the load raises.
TEST_F(LobbyLibraryTest, UnfitTreesAreRefusedAndLoadNothing) {
  auto otherKey = [this] {
    std::string error;
    return *assets::generateSigningKey(tmp / "other.pem", &error);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"is not signed", [&] { installTree(test::samplePackage(), nullptr); }},
      {"does not verify with HotUpdatePublicKey",
       [&] {
         auto k = otherKey();
         installTree(test::samplePackage(), &k);
       }},
      {"does not match its signed project.manifest",
       [&] {
         installTree(test::samplePackage(), &*key);
         auto bytes = test::readText(library());
         bytes[bytes.size() / 2] ^= 0x20;
         test::writeText(library(), bytes);
       }},
      {"does not verify with HotUpdatePublicKey",  // the manifest edited to fit a new library
       [&] {
         installTree(test::samplePackage(), &*key);
         auto bytes = test::readText(library());
         bytes[bytes.size() / 2] ^= 0x20;
         test::writeText(library(), bytes);
         auto m = json::parse(test::readText(hallTree() + "project.manifest"));
         json assetsOut = json::object();
         for (auto& [k, e] : m["assets"].items()) {
           if (k.rfind("lib/libhall.so", 0) == 0) {
             const std::string md5 = assets::md5OfBytes(bytes);
             assetsOut["lib/libhall.so" + md5] = {{"md5", md5}, {"size", bytes.size()}};
           } else {
             assetsOut[k] = e;
           }
         }
         m["assets"] = assetsOut;
         test::writeText(hallTree() + "project.manifest", m.dump());
       }},
      {"is built for interface version 2, the launcher's is 1",
       [&] { installTree(test::samplePackage("other-interface"), &*key); }},
      {"cannot be loaded",
       [&] {
         test::writeText(tmp / "broken/lib/libhall.so", "not a library at all");
         test::writeText(tmp / "broken/res/a.txt", "a");
         installTree(tmp / "broken", &*key);
       }},
      {"lists no lib/libhall.so",
       [&] {
         test::writeText(tmp / "nolib/res/a.txt", "a");
         installTree(tmp / "nolib", &*key);
       }},
      {"no HotUpdatePublicKey",
       [&] {
         installTree(test::samplePackage(), &*key);
         setBuildConfig(json::object());
       }},
      {"no " + hallTree() + "project.manifest",  // the library is there, its list is not
       [&] {
         installTree(test::samplePackage(), &*key);
         assets::removePath(hallTree() + "project.manifest");
       }},
  };
  for (const auto& [why, prepare] : cases) {
    SCOPED_TRACE(why);
    setBuildConfig({{"HotUpdatePublicKey", key->publicBase64}});
    logs.clear();
    prepare();
    EXPECT_FALSE(checkLobbyPackage("hall"));
    EXPECT_THROW(modules().require(lobby::kUserDataModule), ModuleError);
    EXPECT_EQ(countLogs("lobby package hall refused:"), 2) << "one line per attempt";
    EXPECT_GE(countLogs(why), 2);
    EXPECT_EQ(countLogs("opened"), 0);
    EXPECT_EQ(LobbyLibrary::openCount(), 0);
    EXPECT_FALSE(modules().isLoaded(lobby::kUserDataModule));
    EXPECT_FALSE(env().has(kGameManagerSlot));
  }
  // Nothing staged for loading is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(writableDir + "lobby_run"));
}

// Before the first lobby update there is no tree: that is said as it is, not as a refusal,
// and a load still raises.
TEST_F(LobbyLibraryTest, NoTreeYetIsNotInstalledRatherThanRefused) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"no folder", [&] { assets::removePath(hallTree()); }},
      {"an empty folder",
       [&] {
         assets::removePath(hallTree());
         std::filesystem::create_directories(hallTree());
       }},
  };
  for (const auto& [what, prepare] : cases) {
    SCOPED_TRACE(what);
    logs.clear();
    prepare();
    EXPECT_FALSE(checkLobbyPackage("hall"));
    EXPECT_THROW(modules().require(lobby::kChatLayerModule), ModuleError);
    EXPECT_EQ(countLogs("lobby package hall is not installed yet"), 2);
    EXPECT_EQ(countLogs("refused"), 0);
    EXPECT_EQ(LobbyLibrary::openCount(), 0);
  }
}

TEST_F(LobbyLibraryTest, TheLibraryClosesWhenNothingReferstoItAndReopensFromTheNewTree) {
  installTree(test::samplePackage(), &*key);
  auto first = modules().require<LobbyObject>(lobby::kUserDataModule);
  modules().require(lobby::kGameInfoManagerModule);  // defines sGameManager
  EXPECT_EQ(LobbyLibrary::openCount(), 1);
  // Three holders exist here: the cache, first and the global. Dropping the modules clears only
  // the cache, so the count stays at 1 until the other two are released.
  dropLobby();
  EXPECT_EQ(LobbyLibrary::openCount(), 1) << "a value and a global still refer to it";
  first.reset();
  EXPECT_EQ(LobbyLibrary::openCount(), 1) << "sGameManager still refers to it";
  env().erase(kGameManagerSlot);
  EXPECT_EQ(LobbyLibrary::openCount(), 0);
  EXPECT_EQ(countLogs("lobby package hall closed"), 1);

  // A newer edition in the tree: the next load opens it, checked again.
  installTree(test::samplePackage("edition2"), &*key);
  modules().require(lobby::kGameInfoManagerModule);
  // The log was not cleared, so the count of 2 is the opening at the start of the test plus this
  // one.
  EXPECT_EQ(countLogs("lobby package hall opened:"), 2);
  EXPECT_EQ(LobbyLibrary::openCount(), 1);
}

TEST_F(LobbyLibraryTest, ALoadAfterTheModulesWereDroppedOpensTheTreeAgainBesideTheOldLibrary) {
  installTree(test::samplePackage(), &*key);
  modules().require(lobby::kGameInfoManagerModule);
  auto oldManager = env().get<LobbyGameManager>(kGameManagerSlot);
  dropLobby();
  installTree(test::samplePackage("edition2"), &*key);
  modules().require(lobby::kGameInfoManagerModule);
  EXPECT_EQ(LobbyLibrary::openCount(), 2) << "the old one lives on in the old sGameManager";
  // Holding oldManager keeps its address in use, so differing pointers prove that a new object
  // replaced the global.
  EXPECT_NE(env().get<LobbyGameManager>(kGameManagerSlot), oldManager);
  oldManager.reset();
  EXPECT_EQ(LobbyLibrary::openCount(), 1) << "replacing the global released the old library";
}

TEST_F(LobbyLibraryTest, TheReportReadsTheLobbysGameData) {
  installTree(test::samplePackage(), &*key);
  // With the slot still unset the report gets an empty result; the test then fills the slot by
  // hand, without running a hand-over.
  EXPECT_FALSE(reportSources().gameData());
  env().set<LobbyObject>(lobby::kGameDataSlot,
                         modules().require<LobbyObject>(lobby::kGameDataModule));
  auto data = reportSources().gameData();
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)["game_id"], 0);
  EXPECT_EQ((*data)["level_id"], 0);
}

}  // namespace
}  // namespace lk
