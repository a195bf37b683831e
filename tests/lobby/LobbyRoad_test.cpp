// The road after an accepted login, end to end on loopback: the hot-update JSON names the
// packed, signed sample lobby on a real HTTP server; GetVersionDone downloads it with the bar
// on the login screen's loading screen, checks its library, hands over, and the sample
// lobby's screen shows the account. An installed tree that this build refuses is fetched
// again by the retry; a damaged lobby file is fetched alone by the next start.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "catalog/CatalogueLoader.h"
#include "hotupdate/TreeServer.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/DownloadingHall.h"
#include "launcherkit/login/LobbyService.h"
#include "platform/IoWait.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/OffscreenRenderer.h"
#include "support/Pictures.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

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
    pack::PackOptions o{
        test::samplePackage(variant), tmp / "tree", "hall", version, server->baseUrl(), signer};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    env().get<hotfixJson>("hotfixJson")->LoadServerJson(pack::hotUpdateJsonFor(o));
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
  // The server's tree of the next start.
  virtual void publishForStart() { publish("package", "1.0.0"); }
  // What the next start does up to the lobby: what a new run has (a record read from disk, a
  // new manager, no open screen, no image decoded, no file looked up), the server table of
  // the login's answer, the lobby update and the hand-over.
  void nextStart() {
    settle();
    gStates_Reset();
    forgetLobby();
    ASSERT_EQ(LobbyLibrary::openCount(), 0);
    host().director.getTextureCache().removeAllTextures();
    fileUtils().purgeCachedEntries();
    env().set("hotfixJson", std::make_shared<hotfixJson>());
    sDownloadMgr()->Init();
    publishForStart();
    server->clearRequests();
    logs.clear();
    // A new start has a login screen of its own, on which no hand-over has begun yet.
    strip->loginProgress = LoginProgress::Idle;
    go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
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
class DamagedLobbyFileTest : public LobbyRoadTest, public ::testing::WithParamInterface<bool> {};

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

// A lobby file that the hand-over does not read, damaged after the install: the service
// panel's layout (random bytes, or deleted), an image the panel shows (cut short after its
// header, so it is seen only when its pixels are decoded) or a catalogue of the lobby's tree
// (garbled). The lobby loads as if nothing were wrong; the start that first uses the file
// (opens the panel, draws it, reads the catalogue) clears the lobby's digest flag. The next
// start fetches exactly that file, as packed, and the panel opens whole; the start after
// that asks the server for nothing.
struct UnusedFileCase {
  const char* name;
  const char* rel;                                        // the damaged file, in the tree
  std::function<std::string(const std::string&)> damage;  // packed bytes -> damaged bytes
  bool remove;                                            // deleted instead
};

void PrintTo(const UnusedFileCase& c, std::ostream* os) { *os << c.name; }

class DamagedUnusedLobbyFileTest : public LobbyRoadTest,
                                   public ::testing::WithParamInterface<UnusedFileCase> {
 protected:
  static constexpr const char* kBadge = "res/images/badge.png";
  static constexpr const char* kPanel = "res/studio/csb/Panel_service.csb";
  static constexpr const char* kCatalogue = "src/hallnew/data/service.cat";
  static constexpr const char* kCatalogueModule = "hall.src.hallnew.data.service";

  void SetUp() override {
    LobbyRoadTest::SetUp();
    // The downloaded trees stand before the app's own files, as the start-up puts them.
    fileUtils().addSearchPath(writableDir + "download/src/", FileUtils::Where::Front);
    makePackage();
  }
  void TearDown() override {
    gStates_Reset();
    LobbyRoadTest::TearDown();
  }
  // The sample lobby with two files more that its panel uses: an image the panel's layout
  // shows, and a catalogue of the lobby's own (a copy of a shipped one).
  void makePackage() {
    namespace fs = std::filesystem;
    fs::copy(test::samplePackage(), package, fs::copy_options::recursive);
    fs::create_directories(package + "/res/images");
    ASSERT_TRUE(test::writeSolidPng(package + "/" + kBadge, 128, 128, {200, 40, 40, 255}));
    ASSERT_GT(test::readText(package + "/" + kBadge).size(), 200u);
    auto layout = json::parse(test::readText(package + "/" + kPanel));
    layout["root"]["children"].push_back({{"kind", "ImageView"},
                                          {"name", "badge"},
                                          {"image", std::string("hall/") + kBadge},
                                          {"position", {1180, 620}}});
    test::writeText(package + "/" + kPanel, layout.dump(2));
    fs::create_directories(package + "/src/hallnew/data");
    test::writeText(
        package + "/" + kCatalogue,
        test::readText(std::string(LK_ASSETS_DIR) + "/src/launcherkit/src/base/slot_com.cat"));
  }
  void publishForStart() override {
    pack::PackOptions o{package, tmp / "tree", "hall", "1.0.0", server->baseUrl(), key};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    env().get<hotfixJson>("hotfixJson")->LoadServerJson(pack::hotUpdateJsonFor(o));
  }
  void startToLobby() {
    nextStart();
    ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user'"));
    settle();
  }
  // What a user does that needs the three files: the service panel opens and is drawn, and
  // the lobby reads its catalogue. Gives whether all of it worked.
  bool usePanel() {
    auto panel = modules().require<LobbyServicePanel>(kServicePanelModule);
    if (!panel) return false;
    panel->setVirAcc(7, "road_user");
    gStates_SetAsync(panel);
    runFrames(5);
    auto node = scene->findChild("Panel_service");
    bool ok = node && node->findChild("badge");
    render::OffscreenRenderer picture(1280, 720);
    EXPECT_TRUE(picture.ok()) << picture.error();
    picture.paintRunningScene();
    const std::string badge = fileUtils().fullPathForFilename(std::string("hall/") + kBadge);
    ok = ok && host().director.getTextureCache().image(badge) != nullptr;
    CatalogueLoader loader(std::make_shared<TypeRegistry>(), CatalogueFiles());
    ok = loader.Prepare({kCatalogueModule}).ok() && ok;
    gStates_CloseAsync(panel);
    runFrames(5);
    return ok;
  }

  std::string package = tmp / "package";
};

TEST_P(DamagedUnusedLobbyFileTest, TheStartThatUsesItClearsTheFlagAndTheNextFetchesOnlyThatFile) {
  const auto& c = GetParam();
  const std::string file = hallTree() + c.rel;
  const std::string packed = test::readText(package + "/" + c.rel);
  startToLobby();
  ASSERT_TRUE(usePanel()) << "the freshly installed panel works";
  ASSERT_TRUE(hotfixJson().GetCheckedMd5("hall"));

  if (c.remove)
    assets::removePath(file);
  else
    test::writeText(file, c.damage(packed));
  startToLobby();
  EXPECT_EQ(server->countRequests("hall/"), 0) << "the record said checked";
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall")) << "the hand-over does not read it";
  EXPECT_FALSE(usePanel());
  EXPECT_TRUE(logged("package hall cannot use " + file + ": the next update checks every file"));
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall")) << "cleared in the stored record";

  startToLobby();
  EXPECT_EQ(test::readText(file), packed);
  EXPECT_EQ(server->countRequests("hall/assets/"), 1) << "only the damaged file";
  EXPECT_EQ(server->countRequests(std::string("hall/assets/") + c.rel), 1);
  EXPECT_EQ(server->countRequests("first_hall/"), 0);
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
  EXPECT_TRUE(usePanel()) << "the panel opens whole again";

  startToLobby();
  EXPECT_EQ(server->countRequests("hall/"), 0) << "no update and no digest pass";
  EXPECT_TRUE(usePanel());
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
}

std::string randomBytes(const std::string& packed) {
  std::mt19937 gen(31);
  std::string out(std::max<size_t>(packed.size(), 64), '\0');
  for (auto& ch : out) ch = static_cast<char>(gen() & 0xff);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    File, DamagedUnusedLobbyFileTest,
    ::testing::Values(UnusedFileCase{"PanelLayoutRandomBytes", "res/studio/csb/Panel_service.csb",
                                     randomBytes, false},
                      UnusedFileCase{
                          "PanelLayoutDeleted", "res/studio/csb/Panel_service.csb", {}, true},
                      UnusedFileCase{"ImageCutTo100Bytes", "res/images/badge.png",
                                     [](const std::string& b) { return b.substr(0, 100); }, false},
                      UnusedFileCase{"CatalogueGarbled", "src/hallnew/data/service.cat",
                                     [](const std::string& b) {
                                       return b.substr(0, b.size() / 2) + "\x01\x02 garbled\n" +
                                              b.substr(b.size() / 2);
                                     },
                                     false}),
    [](const ::testing::TestParamInfo<UnusedFileCase>& i) { return std::string(i.param.name); });

// A file or a folder of the installed lobby replaced by a link to something outside the tree
// (a layout linked to an outside file, or the whole layout folder linked to an outside folder
// where one layout is damaged and the other reads well). The start that meets it fails in the
// hand-over; the next start's full check counts every file reached through the link as
// damaged, fetches them, and the switch puts the link itself aside (never following it) for a
// real file or folder. The lobby is shown with the packed files in place, and what the link
// pointed to is exactly as it was.
struct LinkCase {
  const char* name;
  const char* link;                            // stored path that becomes a link
  std::map<std::string, std::string> outside;  // what lies at the link's target (names below it)
};
// In place of an outside file's content: a copy of the packed file of that name, which reads.
constexpr const char* kPacked = "<packed>";

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkedLobbyFileTest : public LobbyRoadTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // Every file below a folder, by its path in it; links show as "<link>" and are not entered.
  static std::map<std::string, std::string> files(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
      const std::string rel = fs::relative(it->path(), root).generic_string();
      if (it->is_symlink())
        out[rel] = "<link>";
      else if (it->is_regular_file())
        out[rel] = test::readText(it->path().string());
    }
    return out;
  }
};

TEST_P(LinkedLobbyFileTest, TheNextStartPutsRealFilesInPlaceOfTheLinkAndLeavesItsTargetAlone) {
  namespace fs = std::filesystem;
  const auto& c = GetParam();
  publish("package", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  const auto packed = files(test::samplePackage() + "/res");

  const std::string outside = tmp / "outside/";
  for (const auto& [rel, text] : c.outside)
    test::writeText(outside + rel,
                    text == std::string(kPacked)
                        ? packed.at("studio/csb/" + fs::path(rel).filename().string())
                        : text);
  const auto outsideBefore = files(outside);
  const std::string target = outside + fs::path(c.link).filename().string();
  assets::removePath(hallTree() + c.link);
  ASSERT_EQ(::symlink(target.c_str(), (hallTree() + c.link).c_str()), 0);

  nextStart();
  ASSERT_TRUE(runUntilTrue([] { return gCoros_Count() == 0; }));
  settle();
  EXPECT_FALSE(logged("hall.src.main: lobby shown"));
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall")) << "cleared for the next start";

  nextStart();
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 1"));
  settle();
  EXPECT_FALSE(logged("refusing to write through a link"));
  EXPECT_EQ(files(hallTree() + "res"), packed) << "real files, byte-identical, no link";
  EXPECT_EQ(files(outside), outsideBefore) << "the link's target is untouched";
  EXPECT_FALSE(fs::exists(writableDir + "download/src/hall_temp"));
  EXPECT_FALSE(fs::exists(writableDir + "download/src/hall_old"));
  EXPECT_EQ(server->countRequests("hall/assets/"), static_cast<int>(c.outside.size()))
      << "every file that lay behind the link, and nothing else";
  EXPECT_EQ(countLogs("AssetsManager: update finished"), 1)
      << "one full check finds every file behind the link, one update fetches them";
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));

  nextStart();
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  settle();
  EXPECT_EQ(server->countRequests("hall/"), 0) << "no update and no digest pass";
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkedLobbyFileTest,
    ::testing::Values(
        LinkCase{"LinkedFile", "res/studio/csb/HallLayer.csb", {{"HallLayer.csb", "not a layout"}}},
        LinkCase{"LinkedFolder",
                 "res/studio/csb",
                 {{"csb/HallLayer.csb", "not a layout"}, {"csb/Panel_service.csb", kPacked}}}),
    [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

// The repair after a damaged library or manifest: the start that finds it refuses the tree
// and rewrites the stored manifest for the full check; at the next start, the login screen's
// look for the lobby's chat module meets that rewrite before the update has run. It says the
// lobby is being checked again, not that a signature failed; the update then mends the tree.
class RepairStartTest : public LobbyRoadTest,
                        public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
};

TEST_P(RepairStartTest, TheRepairStartSaysTheStoredLobbyIsBeingCheckedAgain) {
  const std::string damaged = hallTree() + GetParam().second;
  publish("package", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  const std::string text = test::readText(damaged);
  test::writeText(damaged, std::string(GetParam().first) == "cut" ? text.substr(0, text.size() / 2)
                                                                  : text + "x");

  nextStart();
  ASSERT_TRUE(
      runUntilTrue([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; }));
  EXPECT_EQ(countLogs("lobby package hall refused:"), 1) << "the start that finds the damage";
  EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall"));
  settle();

  nextStart();
  EXPECT_FALSE(checkLobbyPackage("hall")) << "the login screen's look, before the update";
  EXPECT_EQ(countLogs("lobby package hall is being checked again: the next update checks every "
                      "stored file and fetches what is damaged"),
            1);
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 1"));
  settle();
  EXPECT_FALSE(logged("refused")) << "nothing of this start reads like a failed signature";
  EXPECT_FALSE(logged("does not verify"));
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
}

INSTANTIATE_TEST_SUITE_P(Damaged, RepairStartTest,
                         ::testing::Values(std::pair{"changed", "lib/libhall.so"},
                                           std::pair{"cut", "project.manifest"}),
                         [](const auto& i) {
                           return std::string(i.param.first) == "cut"
                                      ? std::string("ManifestCut")
                                      : std::string("LibraryBytesChanged");
                         });

// The disk is full while the repair of a damaged layout downloads it: the update fails after
// the retries it always has, the log names the cause, the stored lobby stays as it was, and
// the retry the user asks for once there is room again brings the lobby.
TEST_F(LobbyRoadTest, ARepairOnAFullDiskNamesTheCauseAndKeepsTheStoredLobby) {
  namespace fs = std::filesystem;
  const std::string rel = "res/studio/csb/HallLayer.csb";
  const std::string packed = test::readText(test::samplePackage() + "/" + rel);
  publish("package", "1.0.0");
  go(GetVersionDone, std::weak_ptr<LoginStrip>(strip));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown"));
  test::writeText(hallTree() + rel, packed + "x");
  nextStart();
  ASSERT_TRUE(runUntilTrue([] { return gCoros_Count() == 0; }));
  ASSERT_FALSE(hotfixJson().GetCheckedMd5("hall"));
  auto stored = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(hallTree()))
      if (e.is_regular_file() && e.path().filename() != "project.manifest")
        out[fs::relative(e.path(), hallTree()).generic_string()] =
            test::readText(e.path().string());
    return out;
  };
  const auto before = stored();

  const std::string temp = writableDir + "download/src/hall_temp/";
  assets::setWriteFailureForTesting(
      [temp](const std::string& p) { return p.compare(0, temp.size(), temp) == 0; });
  nextStart();
  const bool asked =
      runUntilTrue([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; });
  assets::setWriteFailureForTesting({});
  ASSERT_TRUE(asked);
  EXPECT_TRUE(
      logged("cannot write " + temp + "project.manifest.temp: no space left on the device"));
  EXPECT_TRUE(logged("cannot write " + temp + rel + ": no space left on the device"));
  // The retries as before: the update and the manager's three more, each a round that cannot
  // keep its state and three rounds of the failed asset.
  EXPECT_EQ(countLogs("HandleUpdateFailed"), 1);
  EXPECT_EQ(countLogs("AssetsManager: update failed"), 16);
  EXPECT_EQ(server->countRequests("hall/assets/" + rel), 12);
  EXPECT_EQ(stored(), before) << "the stored lobby as it was";
  EXPECT_FALSE(logged("hall.src.main: lobby shown"));

  // Room again: the user's retry mends the layout and enters the lobby.
  driver->seconds(0.25);
  ASSERT_TRUE(driver->tap("_lang_btn_confirm"));
  ASSERT_TRUE(runUntilShown("hall.src.main: lobby shown for account 'road_user', edition 1"));
  settle();
  EXPECT_EQ(test::readText(hallTree() + rel), packed);
  EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall"));
}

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
  ASSERT_TRUE(
      runUntilTrue([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; }));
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
