// The launch flow end to end on loopback: from the hand-over through the navigation refresh,
// the launcher package update from a tree of the pack tool, the reload, the language chooser
// and the login screen; a second start on the same files; the switches that skip the update;
// what the flow does with servers and files that fail it; and a saved Facebook id carried
// by the start-up to the login screen's Facebook button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "AppTest.h"
#include "bootstrap/ApkCfg.h"
#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/Statistical.h"
#include "catalog/CatalogueLoader.h"
#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/LangDef.h"
#include "launcherkit/base/g_sound.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LanguageLayer.h"
#include "launcherkit/login/LoginLayer.h"
#include "devserver/lib/LoginStandIn.h"
#include "pack/lib/PackTree.h"
#include "platform/Host.h"
#include "platform/host/AndroidHost.h"
#include "platform/net/NetSettings.h"
#include "platform/engine/UiDriver.h"
#include "platform/render/HeadlessRenderer.h"
#include "platform/fs/Md5.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "support/IoLoop.h"
#include "support/ReadFile.h"
#include "support/ScopedLoader.h"
#include "support/SecretSession.h"
#include "support/TestCollector.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

const fs::path kAppKit = fs::path(LK_ASSETS_DIR) / "src/launcherkit";
constexpr const char* kNewTitle = "Select language (package 1.0.1)";

using test::readFile;

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class LaunchTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "lk-launch-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work = tmpl;
    fs::create_directories(work / "files");
    serverConfig.navigation[kPackage] = nav("en,cn,mm2");
    serverConfig.staticRoot = (work / "files").string();
    serverConfig.navMirrors.push_back({"/nav-backup/", 0, std::nullopt});
    startServer();
    writeBuildConfig(buildConfigFor({url("/nav/")}));
  }
  void TearDown() override {
    // LK_DUMP_LOGS=1 prints the app's log of a failed test.
    if (HasFailure() && getenv("LK_DUMP_LOGS"))
      for (const auto& l : console) printf("LOG %s\n", l.c_str());
    AppTest::TearDown();
    std::error_code ec;
    fs::remove_all(work, ec);
  }

  nlohmann::json nav(const std::string& languages) const {
    return {{"login_ip", "127.0.0.1"}, {"port", 9000},
            {"login_download_url", "http://127.0.0.1:" + std::to_string(serverConfig.port) + "/files/"},
            {"login_version", "1.0.1"}, {"default_language", 1},
            {"language", languages}, {"region", "mm"}};
  }
  // The navigation reply, now that the server's port is known.
  nlohmann::json serveNav(const std::string& languages) {
    auto reply = nav(languages);
    reply["login_download_url"] = url("/files/");
    server->setNavigation(kPackage, reply);
    return reply;
  }

  // Packs the app's launcherkit with a change into the served files.
  void packLauncherKit(const std::string& version,
                       const std::function<void(const fs::path&)>& change = {}) {
    const fs::path src = work / ("launcherkit-" + version);
    fs::remove_all(src);
    fs::copy(kAppKit, src, fs::copy_options::recursive);
    if (change) change(src);
    pack::PackOptions o{src.string(), (work / "files").string(), "launcherkit", version,
                        url("/files/"), std::nullopt};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
  }
  // The newer package: the chooser's title in its English table and the chooser's
  // background in its layout are changed.
  static void changeChooser(const fs::path& src) {
    renameChooserTitle(src);
    const fs::path csb = src / "res/studio/csb/LanguageLayer.csb";
    std::string t = readFile(csb);
    const std::string from = "\"image\": \"launcherkit/res/studio/language/bg.png\"";
    ASSERT_NE(t.find(from), std::string::npos);
    t.replace(t.find(from), from.size(), "\"image\": \"launcherkit/res/studio/language/panel.png\"");
    writeFile(csb, t);
  }
  static void renameChooserTitle(const fs::path& src) {
    const fs::path en = src / "res/i18n/en.json";
    std::string t = readFile(en);
    const std::string from = "\"translate\": \"Select language\"";
    ASSERT_NE(t.find(from), std::string::npos);
    t.replace(t.find(from), from.size(), std::string("\"translate\": \"") + kNewTitle + "\"");
    writeFile(en, t);
  }

  // Runs frames until `pred` holds. Loopback replies take real milliseconds while a frame
  // takes next to none, so the virtual clock stands still while an HTTP request is under way
  // and moves 1/60 s per frame otherwise: the flow's time-outs (4 s for the navigation) never
  // race the sockets, and its polls and sleeps still run. The frame limit counts only frames
  // in which the clock moved; the real-time watchdog ends a test that hangs.
  bool runApp(const std::function<bool()>& pred, int maxFrames = 200000) {
    return test::runUntilSettledIo(clock_, pred, {.maxFrames = maxFrames, .waitPerFrameMs = 5});
  }

  std::shared_ptr<LanguageLayer> chooser() const {
    auto b = BottomLayer::global();
    return b ? std::dynamic_pointer_cast<LanguageLayer>(b->Get("LanguageLayer")) : nullptr;
  }
  bool loginShown() const {
    auto b = BottomLayer::global();
    return b && b->Get("LoginLayer") != nullptr;
  }
  // Runs until the login screen shows, picking `code` in the chooser by taps when it comes.
  bool runToLogin(engine::UiDriver& ui, const std::string& code = "en") {
    if (!runApp([&] { return loginShown() || (chooser() && !chooser()->items().empty()); }))
      return false;
    if (!loginShown()) pick(ui, code);
    return runApp([&] { return loginShown(); });
  }
  void pick(engine::UiDriver& ui, const std::string& code) {
    auto screen = chooser();
    ASSERT_TRUE(screen);
    for (const auto& item : screen->items())
      if (item.lang == code) ui.tap(item.ui_check.lock());
    ASSERT_TRUE(ui.tap("LanguageLayer/_lang_btn_ok"));
  }
  std::vector<int> barPercents() const {
    std::vector<int> out;
    std::regex bar("LoadingBar \"loading_bar\" (\\d+)%");
    for (const auto& s : screens) {
      std::smatch m;
      if (std::regex_search(s, m, bar)) out.push_back(std::stoi(m[1]));
    }
    return out;
  }
  std::string downloaded(const std::string& rel) const {
    return writableDir + "download/src/launcherkit/" + rel;
  }
  std::shared_ptr<hotfixJson> record() const { return env().get<hotfixJson>("hotfixJson"); }
  std::string catalogueFile(const char* module) const {
    auto c = typeRegistry()->catalogue(module);
    return c ? c->file() : std::string();
  }

  fs::path work;
};

TEST_F(LaunchTest, FirstStartRefreshesUpdatesReloadsChoosesAndShowsTheLoginScreen) {
  packLauncherKit("1.0.1", changeChooser);
  const auto served = serveNav("en,cn,mm2");
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runApp([&] { return chooser() && !chooser()->items().empty(); }));

  // The refresh (after the shell's first fetch) and the update came before the chooser.
  EXPECT_EQ(server->navRequests("/nav/"), 2);
  EXPECT_TRUE(logged("导航信息获取成功"));
  EXPECT_TRUE(logged("update done:launcherkit"));
  EXPECT_GT(server->staticRequests(), 0);
  auto bar = barPercents();
  ASSERT_FALSE(bar.empty());
  EXPECT_EQ(bar.front(), 0);
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the bar never goes back";
  EXPECT_GT(bar.back(), 0);
  EXPECT_TRUE(fs::exists(downloaded("src/base/client_login.cat")));
  EXPECT_TRUE(record()->GetCheckedMd5("launcherkit"));
  EXPECT_EQ(record()->GetLocalInfosByModule("launcherkit").value("version", ""), "1.0.1");

  // The reload took the downloaded catalogues, and the chooser the downloaded table.
  for (const auto& m : LauncherCatalogueModules()) EXPECT_TRUE(modules().isLoaded(m)) << m;
  EXPECT_EQ(catalogueFile("client_login").rfind(writableDir + "download/src/", 0), 0u)
      << catalogueFile("client_login");
  EXPECT_TRUE(screenShows(kNewTitle));
  EXPECT_TRUE(screenShows("ImageView \"bg\" image=launcherkit/res/studio/language/panel.png"))
      << "the chooser's layout from the downloaded tree";
  // Objects name the type they were made as, a derived one included, from the reloaded
  // catalogue.
  auto restore = typeRegistry()->find("PKG_Client_Lobby_Restore");
  ASSERT_TRUE(restore);
  auto object = restore->Create();
  EXPECT_EQ(object->proto(), restore);
  EXPECT_EQ(object->proto()->catalogue().file().rfind(writableDir + "download/src/", 0), 0u);
  std::vector<std::string> listed;
  for (const auto& item : chooser()->items()) listed.push_back(item.lang);
  EXPECT_EQ(listed, (std::vector<std::string>{"en", "cn", "mm"}));
  // The refresh stored the service's reply again, re-encoded; the next start's preset
  // rewrites "mm2" once more.
  EXPECT_EQ(readFile(storedCfg()), served.dump());

  // The tap on "cn" and OK: the login screen replaces the chooser.
  pick(ui, "cn");
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_FALSE(chooser());
  EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), 1);
  EXPECT_EQ(env().get<SettingData>(kSettingDataSlot)->language, 1);
  EXPECT_TRUE(env().has(LoginLayer::kGlobal));
}

TEST_F(LaunchTest, SecondStartWithEverythingRecordedNeitherDownloadsNorAsks) {
  packLauncherKit("1.0.1", renameChooserTitle);
  serveNav("en,cn,mm2");
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui, "en"));
  const int fetched = server->staticRequests();

  restartApp();
  engine::UiDriver ui2;
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_EQ(server->staticRequests(), fetched) << "nothing downloaded";
  EXPECT_EQ(screensShowing("LanguageLayer"), 0) << "no chooser";
  EXPECT_FALSE(logged("update done:"));
  EXPECT_EQ(server->navRequests("/nav/"), 3) << "the refresh, and no first fetch";
  // The stored language and the downloaded catalogues stand.
  EXPECT_EQ(env().get<SettingData>(kSettingDataSlot)->language, 2);
  EXPECT_EQ(catalogueFile("client_login").rfind(writableDir + "download/src/", 0), 0u);
}

// The switches that keep the update from running: no refresh, no download.
TEST_F(LaunchTest, SwitchesThatSkipTheUpdate) {
  struct Case {
    const char* name;
    nlohmann::json downloadLauncherKit;  // null: absent
    bool notNeedDownload;
    bool updates;
  } cases[] = {
      {"absent", nullptr, false, true},          {"true", true, false, true},
      {"false", false, false, false},            {"text true", "true", false, false},
      {"one", 1, false, false},                  {"NOT_NEED_DOWNLOAD", true, true, false},
      {"NOT_NEED_DOWNLOAD, absent", nullptr, true, false},
  };
  packLauncherKit("1.0.1");
  // A stored configuration: the shell does not fetch, so every navigation request is the
  // refresh's.
  writeFile(storedCfg(), serveNav("en").dump());
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) stopApp();
    first = false;
    std::error_code ec;
    fs::remove_all(writableDir + "download/src/", ec);
    fs::remove(writableDir + "hotfix.json", ec);
    auto config = buildConfigFor({url("/nav/")});
    if (!c.downloadLauncherKit.is_null()) config["DownloadLauncherKit"] = c.downloadLauncherKit;
    writeBuildConfig(config);
    if (c.notNeedDownload) env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
    const int navBefore = server->navRequests("/nav/");
    boot();
    engine::UiDriver ui;
    ASSERT_TRUE(runToLogin(ui));
    EXPECT_EQ(logged("http read:"), c.updates);
    EXPECT_EQ(fs::exists(downloaded("project.manifest")), c.updates);
    EXPECT_EQ(server->navRequests("/nav/") - navBefore, c.updates ? 1 : 0);
  }
}

TEST_F(LaunchTest, LanguagesOfTheNavigationConfiguration) {
  struct Case {
    const char* languages;
    int64_t stored;  // 0: nothing stored
    bool chooser;
    int64_t language;  // the id afterwards
  } cases[] = {
      {"en", 3, false, 2},          // one code: fixed, the stored id overwritten
      {"", 0, false, 2},            // none: English
      {"en,mm2", 0, true, 3},       // the chooser lists "mm"; "mm" is picked
      {"en,cn,th", 7, false, 7},    // a stored id is used
      {"en,cn", 99, true, 2},       // a stored id without an entry: asked again ("mm" is
                                    // not offered, so the first stays picked)
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languages);
    if (!first) stopApp();
    first = false;
    serveNav(c.languages);
    std::error_code ec;
    fs::remove(storedCfg(), ec);
    if (c.stored)
      userDefaults().setIntegerForKey("language", c.stored);
    else
      userDefaults().deleteValueForKey("language");
    env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
    boot();
    engine::UiDriver ui;
    ASSERT_TRUE(runToLogin(ui, "mm"));
    EXPECT_EQ(screensShowing("LanguageLayer") > 0, c.chooser);
    EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), c.language);
    EXPECT_EQ(env().get<SettingData>(kSettingDataSlot)->language, c.language);
    if (std::string(c.languages) == "en,mm2") {
      EXPECT_EQ(nlohmann::json::parse(readFile(storedCfg())).value("language", ""), "en,mm");
    }
  }
}

// How many message boxes on the running scene show exactly `text`.
int boxesShowing(const std::string& text) {
  const std::string dump = render::dumpRunningScene();
  const std::string needle = "Text \"text\" \"" + text + "\"\n";
  int n = 0;
  for (size_t at = dump.find(needle); at != std::string::npos; at = dump.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(LaunchTest, AFailedUpdateAsksToRetryAndARetryStartsTheBarAgain) {
  packLauncherKit("1.0.1");
  // The second phase lists a file the server does not have yet.
  const std::string extra = "res/extra.txt";
  const std::string body = "a file of the second phase";
  const std::string key = extra + md5Hex(body);
  const fs::path manifestPath = work / "files/launcherkit/project.manifest";
  auto manifest = nlohmann::json::parse(readFile(manifestPath));
  manifest["assets"][key] = {{"md5", md5Hex(body)}, {"size", body.size()}};
  writeFile(manifestPath, manifest.dump());
  serveNav("en");
  boot();
  engine::UiDriver ui;
  auto retryShown = [&] { return boxesShowing("Update failed. Try again?") > 0; };
  ASSERT_TRUE(runApp(retryShown));
  auto bar = barPercents();
  ASSERT_FALSE(bar.empty());
  EXPECT_GT(bar.back(), 0) << "the first phase moved the bar";
  const size_t seen = screens.size();

  // The file arrives on the server; the retry starts over from 0 and gets it.
  writeFile(work / "files/launcherkit/assets" / key, body);
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_confirm"));
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_TRUE(logged("need retary"));
  std::vector<std::string> after(screens.begin() + static_cast<long>(seen), screens.end());
  bool backAtZero = false;
  for (const auto& sc : after) backAtZero = backAtZero || sc.find("LoadingBar \"loading_bar\" 0%") != std::string::npos;
  EXPECT_TRUE(backAtZero) << "a retry resets the bar";
  EXPECT_TRUE(fs::exists(downloaded(extra)));
  EXPECT_TRUE(logged("update done:launcherkit"));
}

TEST_F(LaunchTest, CancellingTheRetryEndsTheAppWithOneFailureBox) {
  serveNav("en");  // nothing packed: every manifest is missing
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runApp([&] { return boxesShowing("Update failed. Try again?") > 0; }));
  ui.seconds(0.5);
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_cancel"));
  EXPECT_TRUE(host().director.isEnded());
  ASSERT_TRUE(runApp([&] { return boxesShowing("Update failed") > 0; }));
  test::runFramesIo(120);
  EXPECT_EQ(boxesShowing("Update failed"), 1) << "the package main's box, once";
  EXPECT_FALSE(loginShown());
  EXPECT_FALSE(modules().isLoaded(CatalogueModuleName("client_login")));
}

TEST_F(LaunchTest, ADownloadedCatalogueThatDoesNotLoadFallsBackToTheAppsOwn) {
  const fs::path appCopy = kAppKit / "src/base/client_login.cat";
  const std::string appDigest = md5Hex(readFile(appCopy));
  packLauncherKit("1.0.1", [](const fs::path& src) {
    std::ofstream(src / "src/base/client_login.cat", std::ios::app) << "message Broken\n";
  });
  serveNav("en");
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  EXPECT_TRUE(logged("更新失败，删除更新的文件"));
  EXPECT_FALSE(fs::exists(writableDir + "download/src/launcherkit/"));
  EXPECT_FALSE(record()->GetCheckedMd5("launcherkit")) << "the next start updates again";
  auto stored = nlohmann::json::parse(readFile(writableDir + "hotfix.json"));
  EXPECT_EQ(stored["launcherkit"].value("is_checked_md5", true), false);
  EXPECT_EQ(catalogueFile("client_login"), appCopy.string());
  for (const auto& m : LauncherCatalogueModules()) EXPECT_TRUE(modules().isLoaded(m)) << m;
  EXPECT_EQ(md5Hex(readFile(appCopy)), appDigest) << "the app's own copy is untouched";
}

// A newer package whose lobby catalogue uses a record that only its own account catalogue
// defines: its catalogues load together, and not with the app's account catalogue.
void addBadgeRecord(const fs::path& src) {
  auto replaceCount = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string t = readFile(file);
    ASSERT_NE(t.find(from), std::string::npos) << file;
    t.replace(t.find(from), from.size(), to);
    writeFile(file, t);
  };
  const fs::path base = src / "src/base";
  replaceCount(base / "class_def.cat", "count types=6 messages=6 fields=56",
               "record PKG_ClassDef_Badge\n  name String\ncount types=7 messages=6 fields=57");
  replaceCount(base / "client_lobby.cat", "count types=247 messages=242 fields=612",
               "message PKG_Lobby_Client_Badge 1999\n  badge PKG_ClassDef_Badge\n"
               "count types=248 messages=243 fields=613");
}

// With the update off, the start-up itself loads the catalogues, and the downloaded tree
// stands first. A downloaded catalogue that does not load (damaged, or one whose partner was
// deleted) gives way to the app's own seven; the tree stays as it is, the record's digest
// flag is cleared, and the next start that may update checks every file and mends the tree.
TEST_F(LaunchTest, DownloadedCataloguesThatDoNotLoadAtStartUpGiveWayToTheAppsOwn) {
  struct Case {
    const char* name;
    const char* file;  // below the downloaded tree's src/base/
    bool remove;       // deleted, else damaged
  } cases[] = {
      {"damaged", "client_lobby.cat", false},
      {"deleted", "class_def.cat", true},
  };
  packLauncherKit("1.0.1", addBadgeRecord);
  serveNav("en");
  auto appCopy = [](const char* name) {
    return (kAppKit / "src/base" / (std::string(name) + ".cat")).string();
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      stopApp();
      std::error_code ec;
      fs::remove_all(writableDir + "download/src/", ec);
      fs::remove(writableDir + "hotfix.json", ec);
    }
    first = false;
    // A start that installs the package: its catalogues come from the tree.
    writeBuildConfig(buildConfigFor({url("/nav/")}));
    boot();
    engine::UiDriver ui;
    ASSERT_TRUE(runToLogin(ui));
    ASSERT_TRUE(typeRegistry()->find("PKG_Lobby_Client_Badge"));
    ASSERT_TRUE(record()->GetCheckedMd5("launcherkit"));

    // The file is spoilt; the next start does not update.
    stopApp();
    const std::string spoilt = downloaded(std::string("src/base/") + c.file);
    if (c.remove)
      fs::remove(spoilt);
    else
      std::ofstream(spoilt, std::ios::app) << "message Broken\n";
    auto config = buildConfigFor({url("/nav/")});
    config["DownloadLauncherKit"] = false;
    writeBuildConfig(config);
    boot();
    engine::UiDriver ui2;
    ASSERT_TRUE(runApp([&] { return loginShown(); })) << "the start goes on to the login screen";
    EXPECT_EQ(countConsole("downloaded catalogues do not load, the app's own are used: "), 1);
    // The line names the catalogue that failed, in the downloaded tree.
    EXPECT_TRUE(logged("error loading module 'launcherkit.src.base.client_lobby': " +
                       downloaded("src/base/client_lobby.cat") + ":"));
    for (const char* m : {"BaseInfo", "generic", "class_def", "client_login", "client_lobby",
                          "Lobby_Slots", "SupportOther"})
      EXPECT_EQ(catalogueFile(m), appCopy(m)) << m;
    EXPECT_FALSE(typeRegistry()->find("PKG_Lobby_Client_Badge"));
    EXPECT_TRUE(typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo"));
    auto stored = nlohmann::json::parse(readFile(writableDir + "hotfix.json"));
    EXPECT_EQ(stored["launcherkit"].value("is_checked_md5", true), false);
    EXPECT_EQ(stored["launcherkit"].value("version", ""), "1.0.1") << "the rest of the entry stays";
    EXPECT_TRUE(fs::exists(downloaded("project.manifest"))) << "the tree is left for the update";

    // The next start that may update checks every file and fetches the spoilt one again.
    stopApp();
    writeBuildConfig(buildConfigFor({url("/nav/")}));
    boot();
    engine::UiDriver ui3;
    ASSERT_TRUE(runApp([&] { return loginShown(); }));
    EXPECT_TRUE(logged("md5码对比尚未完成，需要再次更新:launcherkit"));
    EXPECT_EQ(readFile(spoilt), readFile(work / "launcherkit-1.0.1/src/base" / c.file));
    EXPECT_TRUE(typeRegistry()->find("PKG_Lobby_Client_Badge"));
    EXPECT_EQ(catalogueFile("client_lobby"), downloaded("src/base/client_lobby.cat"));
    EXPECT_TRUE(record()->GetCheckedMd5("launcherkit"));
  }
}

// An update that ends with the bar short of full: the bar is set full and the loading screen
// stays 0.4 s (24 frames) longer before it goes. Here the digest flag was cleared while every
// file is in place, so the update has nothing to fetch and the bar stands at 0 until the end.
TEST_F(LaunchTest, ABarShortOfFullJumpsToFullForFourTenthsOfASecond) {
  packLauncherKit("1.0.1");
  serveNav("en");
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  stopApp();
  auto stored = nlohmann::json::parse(readFile(writableDir + "hotfix.json"));
  stored["launcherkit"]["is_checked_md5"] = false;
  writeFile(writableDir + "hotfix.json", stored.dump());

  // Every change of the picture with its frame: the bar's percentage, -1 without the
  // loading screen.
  struct Seen {
    uint64_t frame;
    int percent;
  };
  std::vector<Seen> seen;
  const std::regex bar("LoadingBar \"loading_bar\" (\\d+)%");
  render::HeadlessRenderer::install(host().loop, [&](const std::string& dump) {
    std::smatch m;
    const bool loading = dump.find("LoadingLayer") != std::string::npos;
    seen.push_back(
        {clock().frame(), loading && std::regex_search(dump, m, bar) ? std::stoi(m[1]) : -1});
  });
  boot();
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_TRUE(logged("update done:launcherkit"));

  // The loading screen's pictures: at 0 while the update ran, then rising to full.
  auto first = std::find_if(seen.begin(), seen.end(), [](const Seen& x) { return x.percent >= 0; });
  ASSERT_NE(first, seen.end());
  auto rise = std::find_if(first, seen.end(), [](const Seen& x) { return x.percent != 0; });
  ASSERT_NE(rise, seen.end());
  for (auto it = first; it != rise; ++it) EXPECT_EQ(it->percent, 0) << it->frame;
  auto gone = std::find_if(rise, seen.end(), [](const Seen& x) { return x.percent < 0; });
  ASSERT_NE(gone, seen.end());
  EXPECT_EQ(std::prev(gone)->percent, 100) << "full before the screen goes";
  for (auto it = rise; it != gone; ++it) EXPECT_GT(it->percent, 0) << it->frame;
  // The bar is set full in the frame before its first step up (it moves there by an
  // action), and the screen goes 24 frames after that call.
  EXPECT_EQ(gone->frame - (rise->frame - 1), 24u);
}

// A recorded launcher version that is the empty text is no version: the navigation's
// `login_version` stands in for it, in the server entry and in the tip, so the record that
// otherwise looks up to date (same URL, digest flag set) is updated.
TEST_F(LaunchTest, AnEmptyRecordedLauncherVersionCountsAsNone) {
  packLauncherKit("1.0.1");
  serveNav("en");
  writeFile(writableDir + "hotfix.json",
            nlohmann::json({{"launcherkit",
                             {{"version", ""}, {"url", url("/files/")}, {"is_checked_md5", true}}}})
                .dump());
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  EXPECT_FALSE(logged("md5码对比尚未完成")) << "the versions differ: no digest reason needed";
  EXPECT_TRUE(logged("update done:launcherkit"));
  EXPECT_GT(screensShowing("(v1.0.1)"), 0) << "the tip names the navigation's version";
  EXPECT_EQ(screensShowing("(v)"), 0);
  EXPECT_EQ(record()->GetLocalInfosByModule("launcherkit").value("version", ""), "1.0.1");
  EXPECT_TRUE(fs::exists(downloaded("src/base/client_login.cat")));
}

TEST_F(LaunchTest, EveryNavigationUrlFailingLetsTheStoredConfigurationDriveTheUpdate) {
  packLauncherKit("1.0.1");
  writeFile(storedCfg(), serveNav("en").dump());
  server->setNavMode(devserver::NavMode::Fail);
  writeBuildConfig(buildConfigFor({url("/nav/"), url("/nav-backup/")}));
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  EXPECT_EQ(server->navRequests("/nav/"), 1);
  EXPECT_EQ(server->navRequests("/nav-backup/"), 1);
  EXPECT_TRUE(logged("获取导航服信息失败，使用上一次的配置"));
  EXPECT_TRUE(logged("update done:launcherkit"));
}

TEST_F(LaunchTest, ANewConfigurationThatCannotBeStoredIsDroppedAndTheStoredOneServes) {
  packLauncherKit("1.0.1");
  writeFile(storedCfg(), serveNav("en").dump());
  fs::create_directories(storedCfg() + ".tmp");  // the refresh's temporary file cannot be written
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  EXPECT_TRUE(logged("写入新的导航服信息失败，清除导航数据，并使用上一次的配置"));
  EXPECT_FALSE(fs::exists(storedCfg())) << "the next start fetches again";
  EXPECT_TRUE(logged("update done:launcherkit"));
}

TEST_F(LaunchTest, NoNavigationConfigurationAtAllSkipsTheUpdate) {
  packLauncherKit("1.0.1");
  writeFile(storedCfg(), serveNav("en").dump());
  server->setNavMode(devserver::NavMode::Fail);
  boot();
  ASSERT_TRUE(runApp([&] { return handedOver(); }));
  fs::remove(storedCfg());  // lost after the shell read it
  engine::UiDriver ui;
  ASSERT_TRUE(runToLogin(ui));
  EXPECT_TRUE(logged("没有导航配置，跳过启动器更新"));
  EXPECT_EQ(server->staticRequests(), 0);
  EXPECT_FALSE(fs::exists(writableDir + "download/src/launcherkit/"));
}

TEST_F(LaunchTest, TheLaunchOptionStandsForThePickInTheChooser) {
  serveNav("en,cn");
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  setScriptedLanguageChoice("cn");
  boot();
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_GT(screensShowing("LanguageLayer"), 0) << "the chooser was shown before the pick";
  EXPECT_TRUE(logged("language chosen by launch option:cn"));
  EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), LangDef::LANG_CN);

  // A code the chooser does not offer leaves the pick to a tap.
  stopApp();
  userDefaults().deleteValueForKey("language");
  std::error_code ec;
  fs::remove(storedCfg(), ec);
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  setScriptedLanguageChoice("de");
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(runApp([&] { return logged("launch option names a language the chooser does not offer:de"); }));
  EXPECT_FALSE(loginShown());
  pick(ui, "en");
  ASSERT_TRUE(runApp([&] { return loginShown(); }));
  EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), LangDef::LANG_EN);
}

// The start-up with a saved Facebook id, on an Android host: the saved record is made before
// the Facebook object, which takes the id from it, so the Facebook button logs in with the
// saved id at once and the host is never asked for a Facebook login.
class LaunchToLoginTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    ASSERT_TRUE(test::SecretSession::ensure()) << test::SecretSession::error();
    savedNet_ = netSettings();
    // The dial is not what this test times.
    netSettings().dialAttemptMs = 600000;
  }
  void TearDown() override {
    LaunchTest::TearDown();
    standIn.reset();
    netSettings() = savedNet_;
  }
  void startLoginServer(const nlohmann::json& config) {
    std::string err;
    standIn = devserver::LoginStandIn::create(config, "", &err);
    ASSERT_TRUE(standIn) << err;
    ASSERT_TRUE(standIn->start(&err)) << err;
    host().loop.addCompletionSource("login-server", [this] { standIn->server().poll(); });
  }
  std::vector<MessagePtr> received(const std::string& typeName) const {
    std::vector<MessagePtr> out;
    for (const auto& r : standIn->service().received())
      if (r.msg && r.msg->typeName() == typeName) out.push_back(r.msg);
    return out;
  }

  std::unique_ptr<devserver::LoginStandIn> standIn;
  int asked = 0;

 private:
  NetSettings savedNet_;
};

TEST_F(LaunchToLoginTest, ASavedFacebookIdLogsInFromTheButtonWithoutAskingTheHost) {
  startLoginServer({{"host", "127.0.0.1"},
                    {"port", 0},
                    {"catalogues", LK_ASSETS_DIR},
                    {"facebook", {{"ids", {{"fb-9", "silent"}}}}}});
  // An account-and-password type without a remembered password: the screen opens in normal
  // mode and waits for a tap.
  userDefaults().setIntegerForKey("login_type", LoginData::TYPE::PWD);
  userDefaults().setStringForKey("Account", R"({"fbid":"fb-9","username":"u-9"})");
  host().app.setPlatform(bridge::TargetPlatform::Android);
  host().app.android().setMethod(
      host().app.activityClass(), "facebookLogin", "(Ljava/lang/String;I)V",
      [this](bridge::AndroidHost& h, const std::vector<bridge::JniValue>& args)
          -> std::optional<bridge::JniValue> {
        ++asked;
        h.callBack(std::get<int>(args.at(1)), "cancel", 1);
        std::optional<bridge::JniValue> none;
        none.emplace(std::in_place_type<std::monostate>);
        return none;
      });
  auto nav = serveNav("en");
  nav["port"] = standIn->port();
  writeFile(storedCfg(), nav.dump());
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  boot();
  engine::UiDriver ui;
  auto normalMode = [] {
    auto s = LoginLayer::shown();
    auto b = s ? s->btn_facebook.lock() : nullptr;
    return s && !s->autoLogining && b && b->isVisibleInTree();
  };
  ASSERT_TRUE(runApp(normalMode));
  ASSERT_TRUE(FacebookSingle::global());
  EXPECT_EQ(FacebookSingle::global()->getCurrentFbid(), "fb-9");
  ASSERT_TRUE(ui.tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(runApp([&] {
    return !received("PKG_Client_Login_GetServerVersionInfo").empty() || asked > 0 ||
           boxesShowing("你取消了该操作，请重试") > 0;
  }));
  EXPECT_EQ(asked, 0) << "the host was asked for a Facebook login";
  EXPECT_TRUE(received("PKG_Client_Login_ClientVerificationFacebook").empty());
  EXPECT_TRUE(logged("本地有facebook"));
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), LoginData::TYPE::FACKBOOK);
  EXPECT_EQ((*reqs[0])["account"].asString(), "fb-9");
}

// The error report names the launcher and lobby package versions of the local hot-update
// record once the package main has made the record (the end of its base load order); an
// error raised before that carries the log lines and no version line. The cached manifest
// says another version than the record: the record is what counts. The reports are read
// from their "data_str:" console lines, the record exactly as it is posted: the collector's
// HTTP server refuses form bodies over 8 KiB, and a report with stack traces may be longer.
TEST_F(LaunchToLoginTest, ErrorReportsCarryTheRecordedVersionsOnceTheRecordExists) {
  test::TestCollector collector;
  host().app.setPlatform(bridge::TargetPlatform::Android);
  startLoginServer({{"host", "127.0.0.1"},
                    {"port", 0},
                    {"catalogues", LK_ASSETS_DIR},
                    {"guest", {{"info", "{not json"}}}});
  writeFile(writableDir + "hotfix.json",
            nlohmann::json({{"launcherkit", {{"version", "1.0.7"}, {"is_checked_md5", true}}},
                            {"hall", {{"version", "2.3.4"}, {"is_checked_md5", true}}}})
                .dump());
  writeFile(writableDir + "download/src/hall/project.manifest", R"({"version":"9.9.9"})");
  auto nav = serveNav("en");
  nav["port"] = standIn->port();
  writeFile(storedCfg(), nav.dump());
  auto reasonsStartingWith = [&](const std::string& prefix) {
    std::vector<std::string> out;
    const std::string tag = "data_str:";
    for (const auto& line : console) {
      if (line.rfind(tag, 0) != 0) continue;
      auto r = nlohmann::json::parse(line.substr(tag.size()), nullptr, false);
      if (r.is_object() && r.value("type", "") == "ScriptError" &&
          r.value("reason", "").rfind(prefix, 0) == 0)
        out.push_back(r.value("reason", ""));
    }
    return out;
  };
  const std::string soundError = "error loading module '" + std::string(GSound::kModule) +
                                 "': sound broke";

  // Raised once the record exists: the guest login's answer carries a hot-update text that
  // is not JSON.
  setStatisticsUrl(collector.baseUrl());
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  boot();
  ASSERT_TRUE(runApp([&] {
    return !reasonsStartingWith("Invalid login hotfix json:").empty() &&
           host().http.activeCount() == 0;
  }));
  EXPECT_GE(collector.server.requestCount(), 1u) << "the report was posted";
  const std::string loginReason = reasonsStartingWith("Invalid login hotfix json:").front();
  EXPECT_EQ(loginReason.rfind("Invalid login hotfix json:{not json@@@@@@", 0), 0u) << loginReason;
  const std::string tail = "@@@ PackageVersion : 1.0.7@@@ HallVersion : 2.3.4";
  ASSERT_GE(loginReason.size(), tail.size());
  EXPECT_EQ(loginReason.substr(loginReason.size() - tail.size()), tail);

  // A later start on the same files, with an error raised in the base load order, before
  // the record is made.
  stopApp();
  host().app.setPlatform(bridge::TargetPlatform::Android);
  test::ScopedLoader brokenSound(GSound::kModule,
                                 [](const std::string&) -> std::any { Raise("sound broke"); });
  setStatisticsUrl(collector.baseUrl());
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  boot();
  ASSERT_TRUE(runApp([&] {
    return !reasonsStartingWith(soundError).empty() && host().http.activeCount() == 0;
  }));
  const std::string soundReason = reasonsStartingWith(soundError).front();
  EXPECT_NE(soundReason.find("@@@@@@"), std::string::npos) << "the log lines come with it";
  EXPECT_EQ(soundReason.find("@@@ PackageVersion : "), std::string::npos) << soundReason;
  EXPECT_EQ(soundReason.find("@@@ HallVersion : "), std::string::npos) << soundReason;
}

}  // namespace
}  // namespace lk
