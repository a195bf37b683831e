// A stored file the app cannot use clears the digest flag of the module whose storage folder
// holds it: which module that is, from the path as it stands, and what is left alone.
#include "launcherkit/downloader/DamagedFiles.h"

#include <gtest/gtest.h>

#include "HotUpdateSupport.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "platform/fs/UnreadableFiles.h"

namespace lk {
namespace {

using nlohmann::json;

class DamagedFilesTest : public test::DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    loadDownloader();
  }
  // A record as updates leave it: every module checked, each with its storage folder.
  void checkAll() {
    record()->local_infos = json::object();
    for (const auto& [module, path] : std::vector<std::pair<std::string, std::string>>{
             {"hall", "src/hall"},
             {"launcherkit", "src/launcherkit"},
             {"fish2", "src/fish2"},
             {"fish_common", "src/fish2/res"}})
      record()->local_infos[module] = {{"downloadpath", path}, {"is_checked_md5", true}};
    record()->local_infos["build_info"] = {{"version", "7"}};
    ASSERT_TRUE(record()->SaveLocalInfo());
  }
  // The flags as a new run reads them from disk.
  std::map<std::string, bool> storedFlags() {
    hotfixJson fresh;
    std::map<std::string, bool> out;
    for (const char* m : {"hall", "launcherkit", "fish2", "fish_common"})
      out[m] = fresh.GetCheckedMd5(m);
    return out;
  }
  std::string download() const { return writable() + "download/"; }
};

TEST_F(DamagedFilesTest, TheModuleWhoseStorageFolderHoldsTheFileIsCheckedAgain) {
  struct Case {
    std::string path;
    const char* module;  // "" for none
  };
  const std::vector<Case> cases = {
      {download() + "src/hall/res/studio/csb/Panel_service.csb", "hall"},
      {download() + "src/launcherkit/src/base/client_login.cat", "launcherkit"},
      {download() + "src/fish2/res/a.png", "fish_common"},  // the innermost folder
      {download() + "src/fish2/src/a.cat", "fish2"},
      {download() + "src/hall/../launcherkit/res/b.png", "launcherkit"},  // as it really lies
      {download() + "src/hall//res/./c.png", "hall"},
      {download() + "src/hall2/res/a.png", ""},  // a folder whose name only starts alike
      {download() + "src/hall", ""},             // the folder itself is no file of it
      {download() + "src/hall/", ""},
      {download() + "src/exchange/res/a.png", ""},  // no module of the record
      {download() + "hall/res/a.png", ""},
      {writable() + "res/launcherkit/res/a.png", ""},  // the app's own resources
      {"src/hall/res/a.png", ""},                       // not a full path
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    checkAll();
    EXPECT_EQ(forgetCheckedPackageOfFile(c.path), c.module);
    for (const auto& [module, flag] : storedFlags())
      EXPECT_EQ(flag, module != c.module) << module;
    EXPECT_EQ(countLogs("cannot use " + c.path), *c.module ? 1 : 0);
    logs.clear();
  }
}

TEST_F(DamagedFilesTest, AModuleAlreadyUncheckedIsLeftAsItIsAndWithoutARecordNothingHappens) {
  checkAll();
  const std::string file = download() + "src/hall/res/a.png";
  EXPECT_EQ(forgetCheckedPackageOfFile(file), "hall");
  EXPECT_EQ(forgetCheckedPackageOfFile(file), "") << "once is enough";
  EXPECT_EQ(countLogs("package hall cannot use"), 1);
  env().erase("hotfixJson");
  EXPECT_EQ(forgetCheckedPackageOfFile(download() + "src/launcherkit/a.cat"), "");
}

// The hot-update engine's loading starts the watch: a file reported by any loader reaches
// the record, and the end of a run stops it.
TEST_F(DamagedFilesTest, ReportsReachTheRecordOnceTheEngineIsLoaded) {
  checkAll();
  reportUnreadableFile(download() + "src/launcherkit/src/base/generic.cat");
  EXPECT_FALSE(storedFlags()["launcherkit"]);
  stopWatchingUnreadableFiles();
  reportUnreadableFile(download() + "src/hall/res/a.png");
  EXPECT_TRUE(storedFlags()["hall"]);
}

}  // namespace
}  // namespace lk
