// Start-up end to end: the entry, the shell, the navigation configuration from the dev server
// on loopback, the dialogs, and the hand-over to the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bootstrap/ApkCfg.h"
#include "bootstrap/main.h"
#include "bootstrap/utils.h"
#include "launcherkit/base/g_coros.h"
#include "devserver/lib/DevServer.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/PackageMain.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/AssetInstall.h"
#include "platform/engine/UiDriver.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/HeadlessRenderer.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "AppTest.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

nlohmann::json navReply() {
  return {{"login_ip", "127.0.0.1"}, {"port", 9000},
          {"login_download_url", "http://127.0.0.1/files/"}, {"default_language", 1},
          {"language", "en,cn"}, {"region", "mm"}, {"class", 1}};
}

class StartupTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    serverConfig.navigation[kPackage] = navReply();
    startServer();
  }
};

TEST_F(StartupTest, FirstStartFetchesStoresAndHandsOverInTheSameRun) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_TRUE(logged("本地无 apkcfg, 从远端获取..."));
  EXPECT_TRUE(logged("fetch apk cfg success"));
  EXPECT_GT(screensShowing("LoadingLayer"), 0) << "the loading screen was shown while fetching";
  std::ifstream in(storedCfg());
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(nlohmann::json::parse(stored), navReply());
  auto param = env().get<ConfigParam>(kConfigParamSlot);
  ASSERT_TRUE(param);
  EXPECT_EQ(param->loginIp, "127.0.0.1");
  EXPECT_EQ(param->Language, (std::vector<std::string>{"en", "cn"}));
  EXPECT_TRUE(param->IsGoogle);
  EXPECT_FALSE(screenShows("LoadingLayer")) << "the loading screen is gone after the hand-over";
  EXPECT_EQ(server->navRequests(), 1);

  // The package main: frame pump, base modules as globals, the log writer.
  EXPECT_TRUE(host().loop.hasFrameHook());
  for (const char* global : {"Device", "Dispatcher", "SettingData", "Tools_Base", "BottomLayer",
                             "const_def", "hotfixJson"})
    EXPECT_TRUE(env().has(global)) << global;
  // The package's own reporter, error module and decode patch replaced the shell's.
  for (const char* m : {"launcherkit.src.bootstrap.Statistical", "launcherkit.src.bootstrap.callstack",
                        "launcherkit.src.bootstrap.json_patch"})
    EXPECT_TRUE(modules().isLoaded(m)) << m;
  test::runFramesIo(6);
  std::ifstream log(get_log_path());
  std::string logText((std::istreambuf_iterator<char>(log)), {});
  // The start-up task began from the frame after the hand-over: the navigation refresh.
  EXPECT_NE(logText.find("http read:" + url("/nav/") + kPackage), std::string::npos);
}

TEST_F(StartupTest, StoredConfigurationMeansNoRequestAndNoLoadingScreen) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  fileUtils().createDirectory(writableDir + "download/");
  std::ofstream(storedCfg()) << navReply().dump();
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_EQ(server->navRequests(), 0);
  EXPECT_EQ(screensShowing("LoadingLayer"), 0);
}

TEST_F(StartupTest, BackupsAreTriedInOrder) {
  writeBuildConfig(buildConfigFor({url("/missing-a/"), url("/missing-b"), url("/nav/")}));
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  std::vector<std::string> failed;
  for (const auto& l : logs)
    if (l.rfind("download failed:", 0) == 0) failed.push_back(l);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], "download failed:" + url("/missing-a/") + kPackage);
  // A base URL without its "/" gets one before the package name.
  EXPECT_EQ(failed[1], "download failed:" + url("/missing-b/") + kPackage);
}

TEST_F(StartupTest, FailureThenRetryRunsOneStartOnTheSameLoadingScreen) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  server->setNavFailFirst(1);
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_confirm") != nullptr; }));
  EXPECT_TRUE(logged("fetch apk cfg failed"));
  auto loading = bootstrap::shell()->loading_layer;
  ASSERT_TRUE(loading);
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_confirm"));
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_EQ(bootstrap::shell()->startRuns, 2);
  EXPECT_EQ(server->navRequests(), 2);
  for (const auto& s : screens) {
    size_t n = 0;
    for (size_t at = s.find("LoadingLayer"); at != std::string::npos;
         at = s.find("LoadingLayer", at + 1))
      ++n;
    EXPECT_LE(n, 1u) << "never two loading screens";
  }
}

TEST_F(StartupTest, FailureThenCancelEndsTheApp) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  server->setNavMode(devserver::NavMode::Garbage);
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_cancel") != nullptr; }));
  EXPECT_TRUE(logged("invalid data for apkcfg:"));
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_cancel"));
  EXPECT_TRUE(host().director.isEnded());
  EXPECT_FALSE(handedOver());
  EXPECT_FALSE(std::filesystem::exists(storedCfg()));
}

TEST_F(StartupTest, DamagedStoredFileIsDeletedAndTheDialogShown) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  fileUtils().createDirectory(writableDir + "download/");
  std::ofstream(storedCfg()) << "{\"login_ip\": \"127.0.0.1\", \"port\"";  // cut short
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_confirm") != nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(storedCfg()));
  EXPECT_EQ(server->navRequests(), 0);
  // The retry fetches anew and goes on.
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_confirm"));
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_EQ(server->navRequests(), 1);
}

// A stored file that opens and then fails to read: the link to this process's own memory
// opens, and its first read fails (nothing is mapped at address 0). The log names the read,
// and the start goes on as with any unusable stored file.
TEST_F(StartupTest, StoredFileThatOpensButCannotBeReadIsLoggedAsARead) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  fileUtils().createDirectory(writableDir + "download/");
  std::filesystem::create_symlink("/proc/self/mem", storedCfg());
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_confirm") != nullptr; }));
  EXPECT_TRUE(logged("read file failed:" + storedCfg()));
  EXPECT_FALSE(logged("open file failed:"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(storedCfg())))
      << "the link is gone, and only the link";
  EXPECT_EQ(server->navRequests(), 0);
}

// A configuration whose `desc` nests arrays `depth` deep: valid by the reply rule, and far
// deeper than anything the launcher can write or log.
std::string deeplyNestedConfig(std::size_t depth) {
  std::string text = navReply().dump();
  text.pop_back();
  return text + ",\"desc\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(StartupTest, DeeplyNestedStoredFileCountsAsDamaged) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  fileUtils().createDirectory(writableDir + "download/");
  std::ofstream(storedCfg()) << deeplyNestedConfig(100000);
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_confirm") != nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(storedCfg()));
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_confirm"));
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_EQ(server->navRequests(), 1);
}

TEST_F(StartupTest, DeeplyNestedReplyIsRefusedAndTheNextUrlTried) {
  test::TestHttpServer deep;
  deep.route("GET", std::string("/nav/") + kPackage,
             test::TestHttpServer::Reply{200, deeplyNestedConfig(150000), "application/json"});
  writeBuildConfig(buildConfigFor({deep.url("/nav/"), url("/nav/")}));
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_TRUE(logged("invalid data for apkcfg:"));
  std::ifstream in(storedCfg());
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(nlohmann::json::parse(stored), navReply());
}

// What the navigation service sends reaches the log escaped and cut to a prefix with the
// whole size, however long it is; the stored file still holds the reply byte for byte.
TEST_F(StartupTest, LoggedRepliesAreBoundedAndEscaped) {
  std::string big = navReply().dump();
  big.pop_back();
  big += ",\"desc\":\"" + std::string(4u << 20, 'd') + "\"}";
  test::TestHttpServer nav;
  nav.route("GET", std::string("/a/") + kPackage,
            test::TestHttpServer::Reply{200, "\x1b[2J\r\nfetch apk cfg success\r\n", "text/html"});
  nav.route("GET", std::string("/b/") + kPackage,
            test::TestHttpServer::Reply{200, big, "application/json"});
  writeBuildConfig(buildConfigFor({nav.url("/a/"), nav.url("/b/")}));
  // 4 MiB on loopback may take more frames than the request's 4 s at 60 frames a second.
  clock_.setMsPerFrame(1);
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }, {.maxFrames = 20000}));
  EXPECT_TRUE(logged("invalid data for apkcfg:\\x1b[2J\\r\\nfetch apk cfg success\\r\\n"));
  EXPECT_EQ(countLogs("download success:{"), 1);
  EXPECT_TRUE(logged("... (" + std::to_string(big.size()) + " bytes)"));
  for (const auto& l : logs) {
    EXPECT_LE(l.size(), 2 * kLoggedTextLimit) << l.substr(0, 80);
    EXPECT_EQ(l.find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(std::filesystem::file_size(storedCfg()), big.size());
}

// What a crash or a hand left in download/: temporaries of interrupted writes, and a folder
// where the file belongs. Both are removed at the start, and the start goes on as if the file
// were missing; the folder's other entries stay.
TEST_F(StartupTest, OrphanedTemporariesAndAFolderInPlaceOfTheFileAreRemoved) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  const std::string download = writableDir + "download/";
  std::filesystem::create_directories(storedCfg() + "/inner");
  std::ofstream(storedCfg() + "/inner/x") << "x";
  for (const char* name : {"apk.cfg.tmp-a1B2c3", "apk.cfg.tmp-zzzzzz", "apk.cfg.tmp"})
    std::ofstream(download + name) << "{\"login_ip\":";
  std::ofstream(download + "keep.txt") << "mine";
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(download))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"apk.cfg", "keep.txt"}));
  ASSERT_TRUE(std::filesystem::is_regular_file(storedCfg()));
  std::ifstream in(storedCfg());
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(nlohmann::json::parse(stored), navReply());
  EXPECT_EQ(countLogs(", left by an unfinished write"), 3);
  EXPECT_TRUE(logged("ApkCfg: removing " + storedCfg() + ": not a file"));
}

TEST_F(StartupTest, MissingPackageNameIsReportedAndOffersRetryOrQuit) {
  writeBuildConfig({{"DomainUrl", url("/nav/")}});
  boot();
  engine::UiDriver ui;
  ASSERT_TRUE(test::runUntilIo([&] { return ui.find("MsgBoxBaseLayer/_lang_btn_cancel") != nullptr; }));
  EXPECT_EQ(server->navRequests(), 0);
  EXPECT_TRUE(logged("GetPackageName() is empty"));
  ui.seconds(0.5);  // the box grows in before it can be hit
  ASSERT_TRUE(ui.tap("MsgBoxBaseLayer/_lang_btn_cancel"));
  EXPECT_TRUE(host().director.isEnded());
}

TEST_F(StartupTest, AfterTheHandOverDownloadedFilesComeFirst) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  // A file both in the app and in the writable download tree.
  const std::string name = "launcherkit/src/base/generic.cat";
  ASSERT_TRUE(fileUtils().isFileExist(name));
  fileUtils().createDirectory(writableDir + "download/src/launcherkit/src/base/");
  std::ofstream(writableDir + "download/src/" + name) << "# downloaded copy\n";
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  const auto& paths = fileUtils().getSearchPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), writableDir + "download/src/");
  for (const auto& p : paths) EXPECT_EQ(p.find("src/bootstrap/res/"), std::string::npos) << p;
  fileUtils().purgeCachedEntries();
  EXPECT_EQ(fileUtils().fullPathForFilename(name), writableDir + "download/src/" + name);
}

TEST_F(StartupTest, InterruptedSwitchOfAModuleTreeIsFinishedBeforeTheHandOver) {
  writeBuildConfig(buildConfigFor({url("/nav/")}));
  // A switch of the launcher package's tree from one version to the next was killed after
  // its first file moved: the tree is half old, half new, and the journal says so.
  const std::string storage = writableDir + "download/src/launcherkit/";
  const std::string name = "launcherkit/src/base/generic.cat";
  assets::writeWholeFile(storage + "project.manifest", R"({"version":"1"})");
  assets::writeWholeFile(storage + "src/base/generic.cat", "# old\n");
  assets::writeWholeFile(storage + "src/base/zz.txt", "old");
  assets::InstallPlan plan{storage, writableDir + "download/src/launcherkit_temp/",
                           {"src/base/generic.cat", "src/base/zz.txt"}, {},
                           R"({"version":"2"})"};
  assets::writeWholeFile(plan.temp + "src/base/generic.cat", "# new\n");
  assets::writeWholeFile(plan.temp + "src/base/zz.txt", "new");
  const std::string journal = assets::journalPathFor(
      writableDir + "download/" + assets::kInstallJournalFolder, storage);
  assets::setInstallStepLimitForTesting(3);
  ASSERT_EQ(assets::installPlan(plan, journal), "cut short");
  ASSERT_EQ(*assets::readWholeFile(storage + "src/base/zz.txt"), "old");
  boot();
  ASSERT_TRUE(test::runUntilIo([&] { return handedOver(); }));
  EXPECT_TRUE(logged("finished the interrupted install of " + storage));
  EXPECT_FALSE(fileUtils().isFileExist(journal));
  EXPECT_EQ(*assets::readWholeFile(storage + "src/base/zz.txt"), "new");
  EXPECT_EQ(*assets::readWholeFile(storage + "project.manifest"), R"({"version":"2"})");
  fileUtils().purgeCachedEntries();
  EXPECT_EQ(fileUtils().getStringFromFile(name).value_or(""), "# new\n");
}

// The shell's four resource folders come from the navigation's language code. A code that
// could leave the resource roots adds the two plain folders only, and says so.
class ShellSearchPathsTest : public test::LoopTest {};

TEST_F(ShellSearchPathsTest, OnlyAPlainLanguageCodeGetsALanguageFolder) {
  const std::string d = fileUtils().getDefaultResourceRootPath() + "src/bootstrap/res/";
  const std::string w = fileUtils().getWritablePath() + "download/src/bootstrap/res/";
  struct Case {
    const char* code;
    std::vector<std::string> paths;  // the shell's list, in the order added
    bool logged;
  } cases[] = {
      {"vn", {d, w, d + "vn/", w + "vn/"}, false},
      {"cn", {d, w, d + "cn/", w + "cn/"}, false},
      {"../../../../elsewhere", {d, w}, true},
      {"en/../../x", {d, w}, true},
      {"/tmp", {d, w}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    logs.clear();
    const auto before = fileUtils().getSearchPaths();
    auto cfg = std::make_shared<ConfigParam>();
    cfg->Language = {c.code};
    cfg->default_Language = 1;
    env().set(kConfigParamSlot, cfg);
    auto shell = std::make_shared<bootstrap::Bootstrap>();
    shell->add_search_paths();
    EXPECT_EQ(shell->search_paths, c.paths);
    // Each is added at the front, so the last added is looked up first.
    std::vector<std::string> front(c.paths.rbegin(), c.paths.rend());
    front.insert(front.end(), before.begin(), before.end());
    EXPECT_EQ(fileUtils().getSearchPaths(), front);
    EXPECT_EQ(logged(std::string("language code names no resource folder:") + c.code), c.logged);
    shell->remove_search_paths();
    EXPECT_EQ(fileUtils().getSearchPaths(), before);
  }
}

// The conversion of a stored configuration, case by case.
TEST(ConfigParamTest, ConversionRules) {
  struct Case {
    nlohmann::json cfg;
    std::vector<std::string> language;
    bool isGoogle;
  } cases[] = {
      {{{"language", "en,mm2"}, {"default_language", 2}, {"class", 1}}, {"en", "mm"}, true},
      {{{"language", "en,mm2"}, {"default_language", 1}, {"class", "1"}}, {"en", "mm2"}, true},
      {{{"language", ""}, {"default_language", 0}, {"class", 0}}, {""}, false},
      {{{"language", "en, cn"}, {"class", "01"}}, {"en", " cn"}, false},
      {{{"default_language", 1}}, {}, false},
  };
  for (const auto& c : cases) {
    auto p = ApkCfg::domain_to_config_param(c.cfg);
    EXPECT_EQ(p.Language, c.language) << c.cfg.dump();
    EXPECT_EQ(p.IsGoogle, c.isGoogle) << c.cfg.dump();
  }
}

// A default language far outside every list is no default language, and says so.
TEST(ConfigParamTest, DefaultLanguageOutOfRangeIsNone) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  for (double v : {1e300, -1e19, 9.3e18}) {
    auto p = ApkCfg::domain_to_config_param({{"language", "en,mm2"}, {"default_language", v}});
    EXPECT_EQ(p.default_Language, 0) << v;
    EXPECT_EQ(p.Language, (std::vector<std::string>{"en", "mm2"})) << v;
  }
  setLogSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"ApkCfg: default_language out of range: 1e+300",
                                             "ApkCfg: default_language out of range: -1e+19",
                                             "ApkCfg: default_language out of range: 9.3e+18"}));
  EXPECT_EQ(ApkCfg::domain_to_config_param({{"default_language", 2.0}}).default_Language, 2);
}

TEST(ConfigParamTest, ValidReplies) {
  struct Case {
    const char* doc;
    bool valid;
  } cases[] = {
      {R"({"login_ip":"h","port":1,"login_download_url":"u","default_language":1})", true},
      {R"({"login_ip":"","port":0,"login_download_url":"","default_language":0})", true},
      {R"({"login_ip":"h","port":1,"login_download_url":"u"})", false},
      {R"({"login_ip":"h","port":null,"login_download_url":"u","default_language":1})", false},
      {R"({"login_ip":false,"port":1,"login_download_url":"u","default_language":1})", false},
      {R"([1,2])", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApkCfg::isValidReply(nlohmann::json::parse(c.doc)), c.valid) << c.doc;
}

}  // namespace
}  // namespace lk
