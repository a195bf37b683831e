// The translator: the current language, TR, the table loading order of both stages, bad
// tables, the package's front-end loader and the shell's resource folders.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "bootstrap/Translator/TR.h"
#include "bootstrap/Translator/Translator.h"
#include "bootstrap/Translator/init.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/bootstrap/GetTranslate.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/bootstrap/init.h"
#include "launcherkit/data/SettingData.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"
#include "support/ResourceRoot.h"
#include "support/ScopedLoader.h"

namespace lk {
namespace {

// Runs the translator on real table files written below a temporary resource root. A language code
// comes from ConfigParam or from the user's settings, ResetTranslator loads the tables for that
// code into the current translator's dictionary, and TR looks texts up there. Every test starts in
// the shell stage; enterPackageStage adds the package's loader, after which package tables are
// read as well. Environment, module cache, search paths and dictionary are shared state, so tests
// that loop over cases reset what an earlier case could leave behind.
class TranslatorTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    modules().clear();
    res.install(writableDir);
    registerShellTranslatorModule();
    registerPackageTranslatorModules();
    // Comes last: the loader has to be registered first, and running it supplies the translator
    // that the tests use.
    modules().require(kShellTranslatorModule);
  }
  void TearDown() override {
    // Undoes SetUp in reverse, dropping the modules while the loop fixture still stands.
    modules().clear();
    LoopTest::TearDown();
  }
  // Runs the package loader only when the module is not cached. Entering a second time needs a
  // drop or a clear first.
  void enterPackageStage() { modules().require(kPackageTranslatorModule); }
  // def counts from 1: with {"vn", "en"}, 1 selects "vn", while 0 and 3 select nothing and the
  // language becomes "en".
  void setConfig(std::vector<std::string> langs, int64_t def) {
    auto cfg = std::make_shared<ConfigParam>();
    cfg->Language = std::move(langs);
    cfg->default_Language = def;
    env().set(kConfigParamSlot, cfg);
  }
  // Drops any cached copy so the kit loads afresh, then publishes it as a global. In the package
  // stage its presence makes GetLang turn from ConfigParam to SettingData.
  void loadToolsBase() {
    Tools_Base::registerModule();
    modules().drop(Tools_Base::kModule);
    env().set(Tools_Base::kGlobal, modules().require<Tools_Base>(Tools_Base::kModule));
  }
  // A table whose one entry translates "K" into the table's own name.
  void table(const std::string& name) {
    // The name goes into the JSON unescaped, so it must hold no quotes or backslashes. Since K()
    // then returns the path of the table that was loaded, a test can tell which file won.
    res.write(name, R"([{"text":"K","translate":")" + name + R"("}])");
  }
  std::string K() { return TR("K"); }

  test::ResourceRoot res;
};

// GetLang: which source decides, in which stage.
struct LangCase {
  const char* what;
  bool package;
  bool toolsBase;
  std::optional<int64_t> settings;  // SettingData.language, when SettingData exists
  std::vector<std::string> config;  // ConfigParam.Language; empty: no ConfigParam
  // Position in config counted from 1, not a language id.
  int64_t configDefault;
  const char* expected;
  // True for the package cases where no source yields a language. The shell cases fall back to
  // "en" without printing.
  bool printsDefault;
};

TEST_F(TranslatorTest, GetLangPrecedence) {
  // Once the screen kit is loaded, the settings alone decide in the package stage: id 6 gives "vn"
  // although ConfigParam says "tha", and ids 0 and 22 give "en" rather than "tha". Before that,
  // the setting 6 is ignored and "tha" is used.
  const LangCase cases[] = {
      {"shell before the navigation result", false, false, {}, {}, 0, "en", false},
      {"shell with the configured default", false, false, {}, {"vn", "en"}, 1, "vn", false},
      {"shell, default 0", false, false, {}, {"vn", "en"}, 0, "en", false},
      {"shell, default beyond the list", false, false, {}, {"vn", "en"}, 3, "en", false},
      {"shell, empty code", false, false, {}, {""}, 1, "en", false},
      {"package before the screen kit", true, false, 6, {"tha"}, 1, "tha", false},
      {"package, chosen language wins", true, true, 6, {"tha"}, 1, "vn", false},
      {"package, nothing chosen yet", true, true, 0, {"tha"}, 1, "en", true},
      {"package, initial value 1", true, true, 1, {"tha"}, 1, "cn", false},
      {"package, unknown id", true, true, 22, {"tha"}, 1, "en", true},
      {"package, no settings", true, true, {}, {"tha"}, 1, "en", true},
      {"package, nothing at all", true, false, {}, {}, 0, "en", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a ConfigParam, SettingData or screen kit from an earlier case would still be
    // found and change the outcome.
    env().clear();
    modules().clear();
    modules().require(kShellTranslatorModule);
    if (c.package) enterPackageStage();
    // An empty list publishes no ConfigParam at all. The case with {""} is different: it publishes
    // one whose code is empty.
    if (!c.config.empty()) setConfig(c.config, c.configDefault);
    if (c.settings) {
      auto s = std::make_shared<SettingData>();
      s->language = *c.settings;
      env().set(kSettingDataSlot, s);
    }
    if (c.toolsBase) loadToolsBase();
    // Cleared after all loading, so that only a line printed by GetLang itself counts.
    logs.clear();
    EXPECT_EQ(GetLang(), c.expected);
    EXPECT_EQ(logged("Default Language"), c.printsDefault);
  }
}

TEST_F(TranslatorTest, TRTranslatesUnlessCnOrUntranslated) {
  auto t = currentTranslator();
  // Filled directly, without files, so the test depends only on the lookup and the current
  // language.
  t->add(nlohmann::json::parse(R"([{"text":"确定","translate":"OK"},
                                   {"text":"取消","translate":""},
                                   {"text":"%d至%d位","translate":"%d to %d"}])"));
  setConfig({"en"}, 1);
  EXPECT_EQ(TR("确定"), "OK");
  EXPECT_EQ(TR_("确定"), "OK");
  // TR returns the pattern with its placeholders still in it; filling them in is not its job.
  EXPECT_EQ(TR("%d至%d位"), "%d to %d");
  EXPECT_EQ(TR("取消"), "取消");  // stored "" counts as untranslated
  EXPECT_EQ(TR("未知"), "未知");  // not in the dictionary
  // Only the language changes. The dictionary still translates this text, so getting the source
  // back shows that the language decides.
  setConfig({"cn"}, 1);
  EXPECT_EQ(TR("确定"), "确定");  // the source language is never looked up
}

// Which table ends up as the dictionary after ResetTranslator.
struct LoadCase {
  const char* what;
  bool package;
  const char* code;
  std::vector<std::string> files;  // below the resource root's src/
  const char* expected;            // what "K" translates to; "K": nothing loaded
};

TEST_F(TranslatorTest, TableLoadingOrder) {
  const std::string shellMm = "bootstrap/res/i18n/bootstrap_mm.json";
  const std::string my1 = "launcherkit/res/i18n/my1.json";
  const std::string my2 = "launcherkit/res/i18n/my2.json";
  const std::string shellEn = "bootstrap/res/i18n/bootstrap_en.json";
  const std::string en = "launcherkit/res/i18n/en.json";
  const std::string shellMs = "bootstrap/res/i18n/bootstrap_ms.json";
  // The shell table is read first, then in the package stage the remote tables in the order of
  // their codes, each one found replacing what was there. The first absent remote table ends the
  // chain, which is why my2 alone leaves the shell's table in place.
  const LoadCase cases[] = {
      {"one code, both tables: the package table replaces the shell's",
       true,
       "en",
       {shellEn, en},
       "launcherkit/res/i18n/en.json"},
      {"one code, shell table only", true, "en", {shellEn}, "bootstrap/res/i18n/bootstrap_en.json"},
      {"one code, package table only", true, "en", {en}, "launcherkit/res/i18n/en.json"},
      {"two codes, both present: the last loaded wins",
       true,
       "mm",
       {shellMm, my1, my2},
       "launcherkit/res/i18n/my2.json"},
      {"two codes, only the first", true, "mm", {shellMm, my1}, "launcherkit/res/i18n/my1.json"},
      {"two codes, first absent: the second is not tried",
       true,
       "mm",
       {shellMm, my2},
       "bootstrap/res/i18n/bootstrap_mm.json"},
      {"no remote code", true, "ms", {shellMs}, "bootstrap/res/i18n/bootstrap_ms.json"},
      {"no table at all", true, "vn", {}, "K"},
      {"the source language loads nothing",
       true,
       "cn",
       {"bootstrap/res/i18n/bootstrap_cn.json", "launcherkit/res/i18n/zh_CN.json"},
       "K"},
      {"the shell stage reads only its own table",
       false,
       "mm",
       {shellMm, my1, my2},
       "bootstrap/res/i18n/bootstrap_mm.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env().clear();
    modules().clear();
    // The offset of c within the array numbers the case, giving each its own root. Tables written
    // for one case are therefore not found by the next.
    res.install(writableDir + "case" + std::to_string(&c - cases) + "/");
    for (const auto& f : c.files) table(f);
    modules().require(kShellTranslatorModule);
    if (c.package) enterPackageStage();
    setConfig({c.code}, 1);
    // A leftover entry that must not survive. If it did, the cases that load nothing would yield
    // "stale" instead of "K".
    currentTranslator()->add(nlohmann::json::parse(R"([{"text":"K","translate":"stale"}])"));
    // Called after setConfig, because it loads the tables of the language that is current at that
    // moment.
    ResetTranslator();
    // "cn" returns every text as it is, so look at the dictionary itself for it.
    auto [found, tr] = currentTranslator()->translate("K");
    EXPECT_EQ(found ? tr : "K", c.expected);
  }
}

TEST_F(TranslatorTest, TheSourceLanguageTouchesNoFile) {
  setConfig({"cn"}, 1);
  ResetTranslator();
  // A table that was looked for and not found would be logged, as the next test shows, so silence
  // means that none was looked for.
  EXPECT_FALSE(logged("file not exists:"));
  EXPECT_TRUE(currentTranslator()->dictianary.empty());
}

TEST_F(TranslatorTest, MissingTablesAreLogged) {
  enterPackageStage();
  // "mm" has two remote codes, my1 and my2. As my1 is absent, my2 is never tried and so never
  // appears in the log.
  setConfig({"mm"}, 1);
  ResetTranslator();
  EXPECT_TRUE(logged("file not exists:bootstrap/res/i18n/bootstrap_mm.json"));
  EXPECT_TRUE(logged("file not exists:launcherkit/res/i18n/my1.json"));
  EXPECT_FALSE(logged("my2.json"));
}

// A shell table that is damaged in some way: the dictionary after ResetTranslator, and the
// line that names the damage.
struct BadCase {
  const char* what;
  const char* content;
  // Holds the source text itself where no translation is expected.
  std::map<std::string, std::string> expected;  // source -> TR result
  // Empty when the damage is passed over without a log line.
  const char* logLine;
};

TEST_F(TranslatorTest, BadTablesNeverRaise) {
  // The count of 3 in the third case is made up of an object without "text", the bare number 7 and
  // an object whose "text" is a number. The good entry after them is still loaded.
  const BadCase cases[] = {
      {"not JSON", "[{\"text\": \"A\", ", {{"A", "A"}}, "translation table is not JSON:"},
      {"not an array",
       R"({"text":"A","translate":"a"})",
       {{"A", "A"}},
       "translation table is not an array:"},
      {"entries without a text",
       R"([{"translate":"x"}, 7, {"text":3,"translate":"y"}, {"text":"A","translate":"a"}])",
       {{"A", "a"}},
       "skipped entries without text: 3"},
      {"a later entry replaces an earlier one",
       R"([{"text":"A","translate":"a1"},{"text":"A","translate":"a2"}])",
       {{"A", "a2"}},
       ""},
      {"an entry without a translation counts as untranslated",
       R"([{"text":"A"},{"text":"B","translate":5}])",
       {{"A", "A"}, {"B", "B"}},
       ""},
      {"an empty file", "", {{"A", "A"}}, "translation table is not JSON:"},
  };
  setConfig({"en"}, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    res.write("bootstrap/res/i18n/bootstrap_en.json", c.content);
    // Put back for each case: a table that cannot be parsed must still clear the dictionary, so
    // "A" may not come out as "stale".
    currentTranslator()->add(nlohmann::json::parse(R"([{"text":"A","translate":"stale"}])"));
    logs.clear();
    ResetTranslator();
    for (const auto& [src, want] : c.expected) EXPECT_EQ(TR(src), want) << src;
    // Tests the first character, so an empty expected line skips the check.
    if (*c.logLine) {
      EXPECT_TRUE(logged(c.logLine));
    }
  }
}

TEST_F(TranslatorTest, ADamagedPackageTableEmptiesTheDictionary) {
  // The package table exists, so it replaces the shell table even when it holds nothing.
  enterPackageStage();
  setConfig({"en"}, 1);
  res.write("bootstrap/res/i18n/bootstrap_en.json", R"([{"text":"A","translate":"a"}])");
  // If this file were absent, the shell's "a" would remain, as in the case with only a shell
  // table. Being present but unreadable is what empties the dictionary.
  res.write("launcherkit/res/i18n/en.json", "not json");
  ResetTranslator();
  EXPECT_EQ(TR("A"), "A");
  EXPECT_TRUE(logged("translation table is not JSON:"));
}

TEST_F(TranslatorTest, ACodeThatIsNoPlainNameLoadsNoTable) {
  // The code becomes part of a file name, so one with slashes and dots is refused and logged, and
  // "A" stays untranslated.
  setConfig({"../../evil"}, 1);
  res.write("evil.json", R"([{"text":"A","translate":"a"}])");
  ResetTranslator();
  EXPECT_EQ(TR("A"), "A");
  EXPECT_TRUE(logged("language code names no translation table:../../evil"));
}

TEST_F(TranslatorTest, LoadHttpLangReplacesEveryPlaceholder) {
  table("i18n/de/de.json");
  // Both placeholders become "de", giving i18n/de/de.json. The code is passed in, so no configured
  // language is needed yet.
  EXPECT_TRUE(LoadHttpLang("i18n/{lang}/{lang}.json", std::string("de")));
  setConfig({"de"}, 1);
  EXPECT_EQ(K(), "i18n/de/de.json");
  // Returns false for the absent French table. Unlike ResetTranslator, this call does not empty
  // the dictionary first.
  EXPECT_FALSE(LoadHttpLang("i18n/{lang}/{lang}.json", std::string("fr")));
  EXPECT_EQ(K(), "i18n/de/de.json");  // an absent table leaves the dictionary as it was
}

TEST_F(TranslatorTest, DownloadedTablesWinThroughTheSearchPaths) {
  enterPackageStage();
  setConfig({"en"}, 1);
  table("launcherkit/res/i18n/en.json");
  // The same relative path as the shipped table, but below the download folder.
  res.writeDownloaded("launcherkit/res/i18n/en.json", R"([{"text":"K","translate":"downloaded"}])");
  // The file search takes the first hit, so the download folder has to stand in front of the
  // resource root to win.
  fileUtils().addSearchPath(writableDir + "download/src/", FileUtils::Where::Front);
  ResetTranslator();
  EXPECT_EQ(K(), "downloaded");
}

TEST_F(TranslatorTest, PackageLoaderRunsItsCompanionsAgainAndKeepsTheDictionary) {
  int statistical = 0;
  // Takes the place of the statistics module and counts how often it is loaded. The value returned
  // is what the module cache keeps for it.
  test::ScopedLoader countLoads("launcherkit.src.bootstrap.Statistical", [&](const std::string&) {
    ++statistical;
    return std::any(true);
  });
  auto shellTranslator = currentTranslator();
  shellTranslator->add(nlohmann::json::parse(R"([{"text":"K","translate":"kept"}])"));
  enterPackageStage();
  // The package loader changes the stage on the existing translator instead of making a new one,
  // which is why the entry added above survives.
  EXPECT_EQ(currentTranslator()->front.stage, TranslatorStage::Package);
  ASSERT_NE(env().get<GetTranslate>(kGetTranslateSlot), nullptr);
  auto firstGetTranslate = env().get<GetTranslate>(kGetTranslateSlot);

  setConfig({"vn"}, 1);
  AddBootStrapSearchPath();
  EXPECT_EQ(search_paths().size(), 4u);

  // Without the drop, require would find the cached module and run nothing again.
  modules().drop(kPackageTranslatorModule);
  enterPackageStage();
  // One load for each of the two entries into the package stage.
  EXPECT_EQ(statistical, 2);
  EXPECT_TRUE(search_paths().empty());  // a fresh list from the reloaded module
  EXPECT_NE(env().get<GetTranslate>(kGetTranslateSlot), firstGetTranslate);
  EXPECT_EQ(currentTranslator(), shellTranslator);
  EXPECT_EQ(K(), "kept");
  // Loaded again, without a RemoveBootStrapSearchPath first, the old paths stay where they are.
  RemoveBootStrapSearchPath();
  EXPECT_EQ(fileUtils().getSearchPaths().size(), 5u);
}

TEST_F(TranslatorTest, RemoteCodes) {
  // No value comes back both for "ms", a known language without a remote table, and for the
  // unknown "xx". A language can have several codes, and their order is the loading order.
  const std::pair<const char*, std::optional<std::vector<std::string>>> cases[] = {
      {"mm", std::vector<std::string>{"my1", "my2"}}, {"ms", std::nullopt},
      {"ind", std::vector<std::string>{"id"}},        {"ph", std::vector<std::string>{"phl"}},
      {"tc", std::vector<std::string>{"zh_TW"}},      {"xx", std::nullopt},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(GetTranslate::RemoteCodesOf(code), want) << code;
  EXPECT_EQ(GetTranslate::Lang2HttpLang().size(), 20u);  // every language but "ms"
}

// The shell's four resource folders, front first, for the current language.
TEST_F(TranslatorTest, BootStrapSearchPathsPerLanguage) {
  enterPackageStage();
  // d is the shipped folder and w its downloaded counterpart.
  const std::string d = res.root() + "src/bootstrap/res/";
  const std::string w = writableDir + "download/src/bootstrap/res/";
  // The language folders come before the plain ones, and within each pair the downloaded folder
  // comes before the shipped one.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"vn", {w + "vn/", d + "vn/", w, d}},
      {"cn", {w + "cn/", d + "cn/", w, d}},  // "cn" gets a folder of its own here
  };
  for (const auto& [code, front] : cases) {
    SCOPED_TRACE(code);
    // Back to a single path, so that each case ends up with exactly 1 + 4 = 5.
    fileUtils().setSearchPaths({res.root() + "src/"});
    setConfig({code}, 1);
    AddBootStrapSearchPath();
    auto paths = fileUtils().getSearchPaths();
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4), front);
    // The list keeps the order of adding. Each folder goes to the front of the search paths, so
    // the last one added is searched first and the list reads in reverse of the lookup order.
    EXPECT_EQ(search_paths(), (std::vector<std::string>{d, w, d + code + "/", w + code + "/"}));
    RemoveBootStrapSearchPath();
    EXPECT_EQ(fileUtils().getSearchPaths(), std::vector<std::string>{res.root() + "src/"});
    // Keeping the list does no harm to the next case: adding starts it anew, as the exact
    // comparison above would fail if the second language were appended to the first.
    EXPECT_EQ(search_paths().size(), 4u);  // the list is kept
  }
}

TEST_F(TranslatorTest, ShellLayoutFoundInTheLanguageFolderFirst) {
  enterPackageStage();
  setConfig({"vn"}, 1);
  // Both files exist, so the order of the folders alone decides which one the short name finds.
  res.write("bootstrap/res/csb/Download.csb", "plain");
  res.write("bootstrap/res/vn/csb/Download.csb", "vn");
  AddBootStrapSearchPath();
  EXPECT_EQ(fileUtils().getStringFromFile("csb/Download.csb"), "vn");
  RemoveBootStrapSearchPath();
  // The short name resolves only through the added folders. From the remaining root the file is at
  // bootstrap/res/csb/Download.csb.
  EXPECT_FALSE(fileUtils().isFileExist("csb/Download.csb"));
}

}  // namespace
}  // namespace lk
