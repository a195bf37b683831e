// The hot-update record and the server module table.
#include "launcherkit/downloader/hotfixJson.h"

#include <gtest/gtest.h>

#include "HotUpdateSupport.h"

namespace lk {
namespace {

using nlohmann::json;
using test::readText;
using test::writeText;

// Base for the record tests. SetUp drops the manager that loadDownloader() returns, because the
// tests work on the record behind it through record(). That object shows what is in memory and
// fileRecord() what has reached hotfix.json, so a test can tell a change in memory from a saved
// one.
class HotfixJsonTest : public test::DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    loadDownloader();
  }
  // Reads the file anew on each call. json::parse throws on a missing or broken file, so a test
  // that calls this also requires that a save has happened.
  json fileRecord() { return json::parse(readText(writable() + "hotfix.json")); }
};

// Expansion of the hot-update JSON: what each server entry becomes.
struct ExpandCase {
  // Becomes the test's suffix in gtest, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  json hotUpdate;
  // The entry to look up, which need not be a module named in hotUpdate: the module "hall" also
  // yields "first_hall".
  const char* key;
  json expected;  // nullptr: no such entry
};

class ServerTableExpansion : public HotfixJsonTest,
                             public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ServerTableExpansion, BuildsTheEntry) {
  const auto& c = GetParam();
  record()->LoadServerJson(c.hotUpdate.dump());
  auto it = record()->server_infos.find(c.key);
  if (c.expected.is_null()) {
    // gtest evaluates the streamed *it only when the check fails, that is when an entry was found,
    // so the end iterator is not dereferenced.
    EXPECT_EQ(it, record()->server_infos.end()) << *it;
  } else {
    // Has to be an ASSERT: the next line dereferences the iterator.
    ASSERT_NE(it, record()->server_infos.end());
    EXPECT_EQ(*it, c.expected);
  }
}

// What an empty module object "hall" expands to under the top url "B". The version 1.0.1 is the
// default for a module that names none.
const json kHall = {{"url", "B"},     {"version", "1.0.1"},           {"downloadpath", "src/hall"},
                    {"is_zip", true}, {"zip_dir_name", "first_hall"}, {"dir_name", "hall"}};

// The rules the table pins down: a module's own url and version win over the defaults, but its
// first_ entry takes the top url, so "hall" with url C under B gives hall C and first_hall B. The
// path and folder keys are replaced, so "../../etc" becomes "src/hall", while unknown keys such as
// extra pass through. A name containing "first_", even in the middle as in "afirst_x", gets just
// the url and version defaults and keeps its own dir_name. Names with "..", a leading slash or a
// backslash give no entry.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerTableExpansion,
    ::testing::Values(
        ExpandCase{
            "defaults", {{"url", "B"}, {"modules", {{"hall", json::object()}}}}, "hall", kHall},
        ExpandCase{"firstEntry",
                   {{"url", "B"}, {"modules", {{"hall", json::object()}}}},
                   "first_hall",
                   {{"url", "B"}, {"version", "1.0.1"}}},
        ExpandCase{"ownUrlKept",
                   {{"url", "B"}, {"modules", {{"hall", {{"url", "C"}, {"version", "2"}}}}}},
                   "hall",
                   {{"url", "C"},
                    {"version", "2"},
                    {"downloadpath", "src/hall"},
                    {"is_zip", true},
                    {"zip_dir_name", "first_hall"},
                    {"dir_name", "hall"}}},
        ExpandCase{"firstTakesTopUrl",
                   {{"url", "B"}, {"modules", {{"hall", {{"url", "C"}}}}}},
                   "first_hall",
                   {{"url", "B"}, {"version", "1.0.1"}}},
        ExpandCase{"noTopUrl",
                   {{"modules", {{"hall", json::object()}}}},
                   "first_hall",
                   {{"version", "1.0.1"}}},
        ExpandCase{"fishCommon",
                   {{"url", "B"}, {"modules", {{"fish_common", json::object()}}}},
                   "fish_common",
                   {{"url", "B"},
                    {"version", "1.0.1"},
                    {"downloadpath", "src/fish2/res"},
                    {"is_zip", true},
                    {"zip_dir_name", "first_fish_common"},
                    {"dir_name", "fish_common"}}},
        ExpandCase{"serverKeysReplaced",
                   {{"url", "B"},
                    {"modules",
                     {{"hall",
                       {{"downloadpath", "../../etc"},
                        {"is_zip", false},
                        {"dir_name", "x"},
                        {"extra", 7}}}}}},
                   "hall",
                   {{"url", "B"},
                    {"version", "1.0.1"},
                    {"downloadpath", "src/hall"},
                    {"is_zip", true},
                    {"zip_dir_name", "first_hall"},
                    {"dir_name", "hall"},
                    {"extra", 7}}},
        ExpandCase{"firstNameOnlyDefaults",
                   {{"url", "B"}, {"modules", {{"first_x", {{"dir_name", "d"}}}}}},
                   "first_x",
                   {{"url", "B"}, {"version", "1.0.1"}, {"dir_name", "d"}}},
        ExpandCase{"firstInTheMiddle",
                   {{"url", "B"}, {"modules", {{"afirst_x", json::object()}}}},
                   "afirst_x",
                   {{"url", "B"}, {"version", "1.0.1"}}},
        ExpandCase{
            "notAnObjectSkipped", {{"url", "B"}, {"modules", {{"hall", 5}}}}, "hall", nullptr},
        ExpandCase{"unsafeNameSkipped",
                   {{"url", "B"}, {"modules", {{"../../x", json::object()}}}},
                   "../../x",
                   nullptr},
        ExpandCase{"absoluteNameSkipped",
                   {{"url", "B"}, {"modules", {{"/x", json::object()}}}},
                   "/x",
                   nullptr},
        ExpandCase{"backslashNameSkipped",
                   {{"url", "B"}, {"modules", {{"a\\b", json::object()}}}},
                   "a\\b",
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotfixJsonTest, BadHotUpdateJsonKeepsThePreviousTable) {
  record()->LoadServerJson(json({{"url", "B"}, {"modules", {{"hall", json::object()}}}}).dump());
  const json before = record()->server_infos;
  // Four ways to be unusable: no JSON at all, an array instead of an object, no modules, and
  // modules that are null.
  for (const char* text : {"not json", "[]", R"({"url":"B"})", R"({"modules":null})"}) {
    // Without this the message logged in the first round would satisfy the check in the later
    // ones.
    logs.clear();
    record()->LoadServerJson(std::string(text));
    EXPECT_EQ(record()->server_infos, before) << text;
    EXPECT_TRUE(logged("热更配置为空")) << text;
  }
  // An absent text is reported with a different message from an unusable one, so the lines logged
  // by the loop cannot satisfy this check.
  record()->LoadServerJson(std::nullopt);
  EXPECT_TRUE(logged("服务器热更配置错误"));
  EXPECT_EQ(record()->server_infos, before);
}

TEST_F(HotfixJsonTest, LauncherKitEntriesReplaceOnlyTheirOwn) {
  record()->LoadServerJson(json({{"url", "B"}, {"modules", {{"hall", json::object()}}}}).dump());
  record()->AddLauncherKitInfo("U", "1.2.3");
  EXPECT_EQ(record()->GetServerInfosByModule("launcherkit"),
            json({{"url", "U"},
                  {"version", "1.2.3"},
                  {"downloadpath", "src/launcherkit"},
                  {"is_zip", true},
                  {"zip_dir_name", "first_launcherkit"},
                  {"dir_name", "launcherkit"}}));
  // The version 1.2.3 given above goes to the launcherkit entry; its first_ entry has the default
  // 1.0.1, as for a server module.
  EXPECT_EQ(record()->GetServerInfosByModule("first_launcherkit"),
            json({{"url", "U"}, {"version", "1.0.1"}}));
  EXPECT_EQ(record()->GetServerInfosByModule("hall"), kHall);
}

TEST_F(HotfixJsonTest, CopyTakesTheCachedManifestsVersion) {
  record()->LoadServerJson(
      json({{"url", "B"}, {"modules", {{"hall", {{"version", "2.0.0"}}}}}}).dump());
  // No cached manifest: the server's version stays.
  record()->UpdateLocalInfos("hall");
  // The copy still succeeds without a manifest; the log line below is its only sign.
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "2.0.0");
  EXPECT_TRUE(logged("hotfixJson:GetLocalVersionForModule() module is not exists:hall"));
  // A cached manifest with another version wins, and the difference is logged.
  writeText(writable() + "download/src/hall/project.manifest",
            R"({"version":"1.0.0","assets":{}})");
  record()->UpdateLocalInfos("hall");
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.0");
  EXPECT_TRUE(logged("not the same version for hall: hotfix 2.0.0, manifest 1.0.0"));
  EXPECT_EQ(fileRecord()["hall"]["version"], "1.0.0");
  // Without a version the manifest counts as the placeholder's.
  writeText(writable() + "download/src/hall/project.manifest", R"({"assets":{}})");
  EXPECT_EQ(record()->GetLocalVersionForModule("hall"), "0.0.9");
  // Text that is not JSON counts the same as a manifest without a version.
  writeText(writable() + "download/src/hall/project.manifest", "garbage");
  EXPECT_EQ(record()->GetLocalVersionForModule("hall"), "0.0.9");
  // With no manifest the answer is nullopt, not 0.0.9, which lets a caller tell a module that is
  // not stored from one whose version cannot be read.
  EXPECT_EQ(record()->GetLocalVersionForModule("nothing"), std::nullopt);
}

TEST_F(HotfixJsonTest, CopyKeepsKeysTheServerLacks) {
  // Put straight into memory, so the entry holds a key the server table does not know and a digest
  // flag that the copy must not lose.
  record()->local_infos["hall"] = {{"version", "1"}, {"mine", true}, {"is_checked_md5", true}};
  record()->LoadServerJson(json({{"url", "B"}, {"modules", {{"hall", json::object()}}}}).dump());
  record()->UpdateLocalInfos("hall");
  auto e = record()->GetLocalInfosByModule("hall");
  EXPECT_EQ(e["mine"], true);
  EXPECT_EQ(e["url"], "B");
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
}

TEST_F(HotfixJsonTest, BuildInfoIsCopiedBySaveLocalInfo) {
  record()->LoadServerJson(json({{"url", "B"}, {"modules", {{"build_info", {{"n", 42}}}}}}).dump());
  // No UpdateLocalInfos("build_info") comes before this: saving copies that entry by itself.
  record()->SaveLocalInfo();
  EXPECT_EQ(fileRecord()["build_info"]["n"], 42);
  // The server sent just n; the path shows that the expanded entry is copied, not the raw one.
  EXPECT_EQ(fileRecord()["build_info"]["downloadpath"], "src/build_info");
}

TEST_F(HotfixJsonTest, FlagsAndGetters) {
  // An unknown module gives an empty object rather than null, and the flags below read as false.
  EXPECT_EQ(record()->GetLocalInfosByModule("x"), json::object());
  EXPECT_EQ(record()->GetServerInfosByModule("x"), json::object());
  EXPECT_FALSE(record()->GetCheckedMd5("x"));
  EXPECT_FALSE(record()->GetIsZipDone("x"));
  record()->SetCheckedMd5("x", true);
  // Setting the flag creates the entry and saves it at once. The exact match also shows that the
  // getters above added no keys of their own.
  EXPECT_EQ(fileRecord()["x"], json({{"is_checked_md5", true}}));
  record()->LoadServerJson(json({{"url", "B"}, {"modules", {{"hall", json::object()}}}}).dump());
  // Unlike SetCheckedMd5, this does not change the record by itself; UpdateLocalInfos has to
  // follow.
  record()->SetZipDone("hall");
  EXPECT_FALSE(record()->GetIsZipDone("hall"));  // reaches the record with the next copy
  record()->UpdateLocalInfos("hall");
  EXPECT_TRUE(record()->GetIsZipDone("hall"));
  // A new instance reads the file again and starts with an empty server table.
  auto fresh = std::make_shared<hotfixJson>();
  EXPECT_TRUE(fresh->GetIsZipDone("hall"));
  EXPECT_TRUE(fresh->GetCheckedMd5("x"));
  EXPECT_TRUE(fresh->server_infos.empty());
}

TEST_F(HotfixJsonTest, DamagedRecordGivesAnEmptyOne) {
  // The last two are valid JSON but not objects, so parsing without an error is not enough to
  // accept a record.
  for (const char* text : {"", "{", "[1]", "\"text\""}) {
    writeText(writable() + "hotfix.json", text);
    // The file is read on construction, so each text needs a new instance; the one behind record()
    // was loaded in SetUp.
    hotfixJson h;
    EXPECT_TRUE(h.local_infos.is_object()) << text;
    EXPECT_TRUE(h.local_infos.empty()) << text;
  }
}

TEST_F(HotfixJsonTest, FailedWriteKeepsTheOldFileWhole) {
  record()->SetCheckedMd5("hall", true);
  const std::string before = readText(writable() + "hotfix.json");
  // The match on "hotfix" covers both hotfix.json and hotfix.json.tmp, so the write fails
  // whichever of them is opened.
  assets::setWriteFailureForTesting(
      [](const std::string& p) { return p.find("hotfix") != std::string::npos; });
  record()->SetCheckedMd5("lobby", true);
  EXPECT_TRUE(record()->GetCheckedMd5("lobby"));  // changed in memory
  // The file still holds hall alone: memory may run ahead of the disk after a failed save, but the
  // last good record stays readable.
  EXPECT_EQ(readText(writable() + "hotfix.json"), before);
  EXPECT_FALSE(std::filesystem::exists(writable() + "hotfix.json.tmp"));
  // The checks above are EXPECTs, which do not end the test, so the hook is taken out even when
  // one of them fails.
  assets::setWriteFailureForTesting({});
}

}  // namespace
}  // namespace lk
