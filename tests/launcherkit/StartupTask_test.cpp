// Steps of the start-up task on their own: the per-language search paths, the language preset
// with a stored navigation file that cannot be rewritten, and the update gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KitFixture.h"
#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ConfigParam.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/login/LanguageLayer.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

// Runs single start-up steps against fresh constants and settings. Both modules are dropped and
// required again for each test, so a language set by one test can't reach the next, and the
// settings object goes into the slot from which `settings()` reads it back.
class StartupTaskTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    registerConstDefModule();
    // Dropping first makes the next require build the module anew instead of returning an object
    // cached earlier.
    modules().drop(kConstDefModule);
    modules().require(kConstDefModule);
    registerSettingDataModule();
    modules().drop(kSettingDataModule);
    env().set<SettingData>(kSettingDataSlot, modules().require<SettingData>(kSettingDataModule));
  }
  std::shared_ptr<SettingData> settings() { return env().get<SettingData>(kSettingDataSlot); }
  void configure(std::vector<std::string> languages) {
    auto p = std::make_shared<ConfigParam>();
    p->Language = std::move(languages);
    env().set<ConfigParam>(kConfigParamSlot, p);
  }
  // The eight paths one call adds for folder F, front first.
  std::vector<std::string> eightFor(const std::string& F) {
    // For each of the four directories the writable copy comes just before the default one, so a
    // file in the writable tree wins over its namesake. With "en/" the list opens with
    // WritablePath + "src/launcherkit/res/studio/en/", then the same folder under DefaultPath.
    auto d = env().get<const_def>(kConstDefSlot);
    std::vector<std::string> out;
    for (const char* dir : {"src/launcherkit/res/studio/", "src/launcherkit/res/",
                            "src/hall/res/studio/", "src/hall/res/"}) {
      out.push_back(d->WritablePath + dir + F);
      out.push_back(d->DefaultPath + dir + F);
    }
    return out;
  }
  std::vector<std::string> front(size_t n) {
    const auto& p = fileUtils().getSearchPaths();
    // The clamp keeps the range inside the list. If there are fewer than n paths, the result is
    // shorter and the comparison fails instead of reading past the end.
    return std::vector<std::string>(p.begin(), p.begin() + static_cast<long>(std::min(n, p.size())));
  }
};

TEST_F(StartupTaskTest, TwoCallsWithDifferentLanguagesAddSixteenPathsTheNewerInFront) {
  // The list already has entries from the setup, so the test measures growth and not an absolute
  // size.
  const size_t before = fileUtils().getSearchPaths().size();
  settings()->language = LangDef::LANG_EN;
  LauncherkitAddSearchPath();
  EXPECT_EQ(front(8), eightFor("en/"));
  settings()->language = LangDef::LANG_THA;
  LauncherkitAddSearchPath();
  ASSERT_EQ(fileUtils().getSearchPaths().size(), before + 16);
  auto newer = eightFor(tools()->Id2Name(LangDef::LANG_THA) + "/"), older = eightFor("en/");
  // The second call keeps the first call's paths: the Thai eight take positions 0 to 7 and the
  // English eight move to 8 to 15.
  newer.insert(newer.end(), older.begin(), older.end());
  EXPECT_EQ(front(16), newer);
}

TEST_F(StartupTaskTest, ChineseHasNoFolderAndAnUnknownIdCountsAsEnglish) {
  settings()->language = LangDef::LANG_CN;
  LauncherkitAddSearchPath();
  // With an empty folder name the paths are the resource directories themselves.
  EXPECT_EQ(front(8), eightFor(""));
  settings()->language = 99;
  LauncherkitAddSearchPath();
  EXPECT_EQ(front(8), eightFor("en/"));
}

TEST_F(StartupTaskTest, TheLobbysSearchPathHookRunsWhenItExists) {
  int calls = 0;
  // The hook is looked up in the environment, and one call of LauncherkitAddSearchPath runs it
  // once.
  env().set<ExchangeSearchPathsFn>(kExchangeSearchPathsSlot,
                                   std::make_shared<ExchangeSearchPathsFn>([&] { ++calls; }));
  LauncherkitAddSearchPath();
  EXPECT_EQ(calls, 1);
}

TEST_F(StartupTaskTest, AStoredFileThatCannotBeRewrittenSetsNoLanguage) {
  configure({"en"});
  const std::string dir = writableDir + "download/";
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the preset reads it. The "mm2" in the list is what makes a rewrite necessary.
  std::ofstream(dir + "apk.cfg") << R"({"language":"en,mm2","login_ip":"h"})";
  // A directory under the temporary file's name makes opening it for writing fail, while apk.cfg
  // itself stays readable.
  fs::create_directories(dir + "apk.cfg.tmp");  // the temporary file cannot be written
  // A marker value: finding 5 again at the end shows that the preset stopped before storing a
  // language.
  userDefaults().setIntegerForKey("language", 5);
  PreSetLanguage();
  EXPECT_TRUE(logged("open file failed:" + dir + "apk.cfg"));
  EXPECT_EQ(settings()->language, 1) << "the value the settings module starts with";
  EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), 5);
}

TEST_F(StartupTaskTest, ThePresetRewritesMm2AndFixesASingleLanguage) {
  configure({"mm2"});
  const std::string file = writableDir + "download/apk.cfg";
  fs::create_directories(writableDir + "download/");
  std::ofstream(file) << R"({"language":"mm2","login_ip":"h"})";
  PreSetLanguage();
  // The file is read back from disk, so the check covers what was really written and not only the
  // configuration in memory.
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(nlohmann::json::parse(text).value("language", ""), "mm");
  // "mm2" is replaced in the configuration as well as in the file. As only one language is left,
  // the preset selects it, both in the settings object and in the store.
  EXPECT_EQ(env().get<ConfigParam>(kConfigParamSlot)->Language, std::vector<std::string>{"mm"});
  EXPECT_EQ(settings()->language, LangDef::LANG_MM);
  EXPECT_EQ(userDefaults().getIntegerForKey("language", 0), LangDef::LANG_MM);
}

}  // namespace
}  // namespace lk
