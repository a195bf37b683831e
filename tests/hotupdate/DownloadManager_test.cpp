// The module update manager: CheckModule's rules, the poll, the state machine with its
// failure counts, the two phases and the digest check.
#include "launcherkit/downloader/DownloadManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "HotUpdateSupport.h"
#include "platform/assets/Fetcher.h"
#include "runtime/Traceback.h"

namespace lk {
namespace {

using D = downloader_def;
using nlohmann::json;
using test::readText;
using test::writeText;
namespace fs = std::filesystem;

// Tests drive the manager without a network: they write an outcome into a task's errorCode, step
// the manager with polls, then read its state, its failure counts and the callbacks recorded in
// events. A scripted fetcher takes each request, so the addresses asked for can be checked too.
class ManagerTest : public test::DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    fetcher = std::make_shared<test::ScriptedFetcher>();
    // Set before the downloader loads, so that no request can go out through another fetcher.
    assets::setFetcherForTesting(fetcher);
    mgr = loadDownloader();
  }
  void TearDown() override {
    // The fixture lets go of its manager before the base class takes its surroundings down; the
    // scripted fetcher is withdrawn last.
    mgr.reset();
    DownloaderTest::TearDown();
    assets::setFetcherForTesting(nullptr);
  }
  void serve(json modules) {
    record()->LoadServerJson(
        json({{"url", "http://127.0.0.1:9/hot"}, {"modules", modules}}).dump());
  }
  // `n` polls of the manager, called directly so each test step is exact; the poll's own
  // timing has a test of its own.
  void polls(int n) {
    for (int i = 0; i < n; ++i) mgr->GameUpdate();
  }
  std::shared_ptr<DownloadTask> task(const std::string& m) {
    auto it = mgr->updateTask.find(m);
    // Null stands for "no task held", which is how the tests recognise a module that has ended or
    // was refused.
    return it == mgr->updateTask.end() ? nullptr : it->second;
  }
  int state(const std::string& m) {
    auto it = mgr->updateState.find(m);
    // The value -100 means the module has no state at all. It must differ from -1, which the
    // manager itself stores once a failure has been reported.
    return it == mgr->updateState.end() ? -100 : it->second;
  }
  void track(const std::string& m) {
    // The name recorded is the one the manager passes in, not the one tracked here, so a callback
    // made for the wrong module would not be counted.
    mgr->StartCallBack[m] = [this](const std::string& k) { events.push_back("start:" + k); };
    mgr->EndCallBack[m] = [this](const std::string& k) { events.push_back("end:" + k); };
    mgr->FailedCallBack[m] = [this](const std::string& k) { events.push_back("failed:" + k); };
  }
  int count(const std::string& e) {
    return static_cast<int>(std::count(events.begin(), events.end(), e));
  }

  std::shared_ptr<test::ScriptedFetcher> fetcher;
  std::shared_ptr<DownloadManager> mgr;
  std::vector<std::string> events;
};

// One row of the decision table: what each side knows of the module and what CheckModule must
// answer.
struct CheckCase {
  const char* name;
  json local;   // record entry of "hall" (null: none)
  json server;  // server entry of "hall" (null: none)
  bool result;
  const char* logLine;  // a line the decision logs, or ""
};

class CheckModuleRules : public ManagerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckModuleRules, FirstRuleThatAppliesDecides) {
  const auto& c = GetParam();
  // The entries go straight into the record rather than through LoadServerJson, so that each side
  // holds exactly the fields of the row and nothing filled in.
  if (!c.local.is_null()) record()->local_infos["hall"] = c.local;
  if (!c.server.is_null()) record()->server_infos["hall"] = c.server;
  EXPECT_EQ(mgr->CheckModule("hall"), c.result);
  // An empty logLine only means that nothing is asserted about the log, not that the log must stay
  // silent.
  if (*c.logLine) {
    EXPECT_TRUE(logged(c.logLine));
  }
}

// The checked flag counts only when version and url agree on both sides. A field absent on one
// side is a difference ("urlAbsentLocally"), while one absent on both is equal
// ("bothWithoutVersionChecked"). An entry on one side alone asks for an update; no entry on either
// side does not. The row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckModuleRules,
    ::testing::Values(CheckCase{"neitherSide", nullptr, nullptr, false, "---->>>>还没有这个配置:"},
                      CheckCase{"sameAndChecked",
                                {{"version", "1"}, {"url", "U"}, {"is_checked_md5", true}},
                                {{"version", "1"}, {"url", "U"}},
                                false,
                                ""},
                      CheckCase{"sameNotChecked",
                                {{"version", "1"}, {"url", "U"}},
                                {{"version", "1"}, {"url", "U"}},
                                true,
                                "md5码对比尚未完成，需要再次更新:"},
                      CheckCase{"versionDiffers",
                                {{"version", "1"}, {"url", "U"}, {"is_checked_md5", true}},
                                {{"version", "2"}, {"url", "U"}},
                                true,
                                ""},
                      CheckCase{"urlDiffers",
                                {{"version", "1"}, {"url", "U"}, {"is_checked_md5", true}},
                                {{"version", "1"}, {"url", "V"}},
                                true,
                                ""},
                      CheckCase{"urlAbsentLocally",
                                {{"version", "1"}, {"is_checked_md5", true}},
                                {{"version", "1"}, {"url", "V"}},
                                true,
                                ""},
                      CheckCase{
                          "noRecordEntry", nullptr, {{"version", "1"}, {"url", "U"}}, true, ""},
                      CheckCase{"noServerEntry",
                                {{"version", "1"}, {"url", "U"}, {"is_checked_md5", true}},
                                nullptr,
                                true,
                                ""},
                      CheckCase{"bothWithoutVersionChecked",
                                {{"url", "U"}, {"is_checked_md5", true}},
                                {{"url", "U"}},
                                false,
                                ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, SwitchesAndPackagingConfigurationComeFirst) {
  record()->server_infos["launcherkit"] = {{"version", "2"}, {"url", "U"}};
  record()->local_infos["launcherkit"] = {{"version", "1"}, {"url", "U"}};
  EXPECT_TRUE(mgr->CheckModule("launcherkit"));
  // The versions still differ (1 against 2), so the refusal can only come from the packaging
  // switch.
  setBuildConfig(json{{"DownloadLauncherKit", false}});
  EXPECT_FALSE(mgr->CheckModule("launcherkit"));
  record()->server_infos["hall"] = {{"version", "2"}};
  EXPECT_TRUE(mgr->CheckModule("hall"));  // the switch names only the launcher package
  // A null switch does not turn the download off, as false does.
  setBuildConfig(json{{"DownloadLauncherKit", nullptr}});
  EXPECT_TRUE(mgr->CheckModule("launcherkit"));
  // This flag overrules the record for "hall" as well, which was due for an update a moment ago.
  env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
  EXPECT_FALSE(mgr->CheckModule("hall"));
}

TEST_F(ManagerTest, PlaceholderManifestIsWrittenWhenMissingOrDamaged) {
  const std::string path = writable() + "temp.manifest";
  const std::string placeholder = R"({"version" : "0.0.9"})";
  // No step of the test wrote this file: loading the downloader in SetUp did.
  EXPECT_EQ(readText(path), placeholder);
  EXPECT_EQ(TEMPMANIFEST(), path);
  // A placeholder that reads as a manifest is kept as it is, whatever it says.
  writeText(path, R"({"version":"0.0.1"})");
  // The file is examined while the downloader loads, so it has to be dropped and loaded again for
  // the changed content to be seen.
  dropDownloader();
  loadDownloader();
  EXPECT_EQ(readText(path), R"({"version":"0.0.1"})");
  // One that does not (empty, cut short, not a manifest, a folder) is written again.
  for (const std::string& damaged :
       std::vector<std::string>{"", "{\"version\" : \"0.", "anything", "{\"a\":1}", "/"}) {
    assets::removePath(path);
    // "/" is not content but a marker for a folder standing at the manifest's path. It gets a
    // subfolder so that it is not empty, which makes it harder to clear away than a file. Among
    // the texts, {"a":1} parses as JSON, so parsing alone does not make a manifest acceptable.
    if (damaged == "/")
      ASSERT_TRUE(assets::makeFolders(path + "/inside"));
    else
      writeText(path, damaged);
    dropDownloader();
    loadDownloader();
    EXPECT_EQ(readText(path), placeholder) << damaged;
    EXPECT_TRUE(logged("temp.manifest is damaged, writing it again:")) << damaged;
    // No temporary neighbour may be left once the placeholder is in place.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
  }
}

TEST_F(ManagerTest, InitAgainKeepsOnePoll) {
  mgr->Init();
  mgr->Init();
  EXPECT_EQ(host().director.getScheduler().size(), 1u);
  // Loading the module again builds a new manager; the one poll now works on it.
  dropDownloader();
  auto again = loadDownloader();
  EXPECT_EQ(host().director.getScheduler().size(), 1u);
  // The fixture still holds the earlier manager here, which is what allows the two ids to be
  // compared.
  EXPECT_EQ(again->ScheduleID, mgr->ScheduleID);
  // The poll runs every 0.05 s (3 frames at 60 per second) on the current manager.
  serve({{"hall", json::object()}});
  // A started module is needed because the updating callback, used below to count polls, is made
  // for a module that is downloading.
  again->StartDownloadTask("hall");
  int calls = 0;
  again->UpdatingCallBack["hall"] = [&](const std::string&) { ++calls; };
  runFrames(60);
  // 60 frames are one second, and 1 / 0.05 gives 20 polls; 19 allows for one that falls just
  // beyond the last frame. A second poll left running would push the count well above 20.
  EXPECT_GE(calls, 19);
  EXPECT_LE(calls, 20);
  mgr = again;
}

// A module known only locally passes CheckModule as needing an update, so it is StartDownloadTask
// that has to notice the missing server entry and report it.
TEST_F(ManagerTest, UnknownModuleIsReportedFailed) {
  track("hall");
  record()->local_infos["hall"] = {{"version", "1"}, {"url", "U"}};
  EXPECT_TRUE(mgr->CheckModule("hall"));
  mgr->StartDownloadTask("hall");
  EXPECT_EQ(count("failed:hall"), 1);
  EXPECT_TRUE(logged("invalid module when StartDownloadTask:hall"));
  EXPECT_EQ(task("hall"), nullptr);
}

// Here the server entry exists but has no url, so the task's arguments cannot be built. The
// failure reaches the caller through the same callback as for an unknown module, once.
TEST_F(ManagerTest, ModuleWithoutUrlForItsFolderIsReportedFailed) {
  track("hall");
  record()->server_infos["hall"] = {{"downloadpath", "src/hall"}, {"dir_name", "hall"}};
  mgr->StartDownloadTask("hall");
  EXPECT_TRUE(logged("服务器热更新配置没有这个模块:hall"));
  EXPECT_TRUE(logged("make download args failed."));
  EXPECT_EQ(count("failed:hall"), 1);
}

// The path climbs out of the writable folder with "..", and the module is refused before a task is
// created for it.
TEST_F(ManagerTest, UnsafeStorageFolderIsRefused) {
  track("first_x");
  record()->server_infos["first_x"] = {
      {"url", "U"}, {"downloadpath", "../../outside"}, {"dir_name", "d"}};
  mgr->StartDownloadTask("first_x");
  EXPECT_EQ(count("failed:first_x"), 1);
  EXPECT_EQ(task("first_x"), nullptr);
}

TEST_F(ManagerTest, FirstPhaseThenSecondPhaseWithTheirUrls) {
  track("hall");
  serve({{"hall", json::object()}});
  // A leftover of an earlier download, in the temporary folder beside the storage folder; starting
  // the module must clear it.
  writeText(writable() + "download/src/hall_temp/project.manifest.temp", "{}");
  mgr->StartDownloadTask("hall");
  EXPECT_FALSE(
      std::filesystem::exists(writable() + "download/src/hall_temp/project.manifest.temp"));
  ASSERT_NE(task("hall"), nullptr);
  // Nothing in the record says the first phase is done, so the task works on the "first_" folder
  // and measures its progress by bytes.
  EXPECT_TRUE(task("hall")->fileOlnyOne);
  EXPECT_EQ(task("hall")->state, D::Updating);
  EXPECT_EQ(state("hall"), D::Update_Download);
  EXPECT_EQ(fetcher->urls.back(), "http://127.0.0.1:9/hot/first_hall/version.manifest");
  // Holding the first task keeps its memory in use, so the new task cannot get the same address
  // and the comparison below means something.
  auto first = task("hall");
  first->errorCode = D::Update_Finished;
  polls(2);  // Update_Download -> Finish_Download -> new task
  ASSERT_NE(task("hall"), nullptr);
  EXPECT_NE(task("hall"), first);
  EXPECT_FALSE(task("hall")->fileOlnyOne);
  // This flag is what sends the second start to the plain "hall" folder instead of "first_hall".
  EXPECT_TRUE(record()->GetIsZipDone("hall"));
  EXPECT_EQ(fetcher->urls.back(), "http://127.0.0.1:9/hot/hall/version.manifest");
  // The start callback is made once for each phase, so a listener must expect it twice.
  EXPECT_EQ(count("start:hall"), 2);
}

TEST_F(ManagerTest, ThreeUpdateRetriesThenTheFailureReport) {
  track("hall");
  serve({{"hall", json::object()}});
  // With the first phase marked as done, the module goes straight to the second, and the failures
  // below belong to one task.
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  mgr->StartDownloadTask("hall");
  auto t = task("hall");
  // Each failure takes two polls: one moves the state to Fail_Download, the next raises the count
  // and retries on the same task. The count runs 1, 2, 3; the fourth failure finds it at 3 and is
  // reported instead of retried.
  for (int i = 0; i < 3; ++i) {
    t->errorCode = D::Update_Failed;
    polls(2);  // Update_Download -> Fail_Download -> retry
    EXPECT_EQ(t->errorCode, -1) << i;
    EXPECT_EQ(state("hall"), D::Update_Download) << i;
    EXPECT_EQ(mgr->updateFailTime["hall"], i + 1);
    EXPECT_EQ(count("failed:hall"), 0);
  }
  t->errorCode = D::Update_Failed;
  polls(2);
  EXPECT_EQ(count("failed:hall"), 1);
  EXPECT_EQ(state("hall"), -1);
  EXPECT_TRUE(logged("HandleUpdateFailed"));
  polls(5);
  EXPECT_EQ(count("failed:hall"), 1);  // reported once; the poll leaves it alone
  EXPECT_EQ(task("hall"), t);          // the task stays held

  // A retry by the user: the count is still 3, so the first failure is reported at once.
  mgr->ReleaseDownloadTask("hall");
  mgr->StartDownloadTask("hall");
  task("hall")->errorCode = D::Update_Failed;
  polls(2);
  EXPECT_EQ(count("failed:hall"), 2);
}

// Failed checks and failed downloads add to the same number: one check and two downloads make 3,
// so the next failure of either kind is reported.
TEST_F(ManagerTest, CheckAndUpdateFailuresShareOneCount) {
  track("hall");
  serve({{"hall", json::object()}});
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  mgr->StartDownloadTask("hall");
  auto t = task("hall");
  t->errorCode = D::Update_ErrorDlMF;
  polls(2);  // Update_Download -> Check_Download -> CheckUpdate
  // Only the check is repeated after a manifest error, so the task is Checking, not Updating.
  EXPECT_EQ(t->state, D::Checking);
  EXPECT_EQ(t->errorCode, -1);
  EXPECT_EQ(mgr->updateFailTime["hall"], 1);
  // The repeated check has to succeed first, as this brings the module back to Update_Download,
  // where a download failure is handled.
  t->errorCode = D::Update_NewVersion;
  polls(1);
  EXPECT_EQ(state("hall"), D::Update_Download);
  for (int i = 0; i < 2; ++i) {
    t->errorCode = D::Update_Failed;
    polls(2);
  }
  EXPECT_EQ(mgr->updateFailTime["hall"], 3);
  EXPECT_EQ(count("failed:hall"), 0);
  t->errorCode = D::Update_ErrorPMF;
  polls(2);
  EXPECT_EQ(count("failed:hall"), 1);
  // The count is shared but the handler is not: the kind of the last failure decides which one
  // reports.
  EXPECT_TRUE(logged("HandleCheckFailed"));
}

// A check that finds a new version tells the flow first (its start callback, while the task
// is still checking), then has the same task download.
TEST_F(ManagerTest, CheckThatFindsANewVersionCallsTheStartCallbackThenUpdate) {
  serve({{"hall", json::object()}});
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  std::vector<int> taskStateAtStart;
  mgr->StartCallBack["hall"] = [&](const std::string& k) {
    EXPECT_EQ(k, "hall");
    taskStateAtStart.push_back(task("hall") ? task("hall")->state : -100);
  };
  mgr->StartDownloadTask("hall");
  auto t = task("hall");
  ASSERT_NE(t, nullptr);
  t->errorCode = D::Update_ErrorDlMF;
  polls(2);  // Update_Download -> Check_Download -> CheckUpdate
  ASSERT_EQ(t->state, D::Checking);
  ASSERT_EQ(state("hall"), D::Check_Download);
  t->errorCode = D::Update_NewVersion;
  polls(1);
  // One call when the task was made, one for the new version, made before the update began.
  ASSERT_EQ(taskStateAtStart.size(), 2u);
  EXPECT_EQ(taskStateAtStart[1], D::Checking);
  EXPECT_EQ(task("hall"), t) << "the same task downloads";
  EXPECT_EQ(t->state, D::Updating);
  EXPECT_EQ(state("hall"), D::Update_Download);
}

TEST_F(ManagerTest, UpToDateWithCheckedFlagEndsAtOnce) {
  track("hall");
  serve({{"hall", json::object()}});
  // With the digests already marked as checked, the end needs no digest check. This test writes no
  // module files, so a check would have nothing to pass on.
  record()->local_infos["hall"] = {{"is_zipdone", true}, {"is_checked_md5", true}};
  mgr->StartDownloadTask("hall");
  task("hall")->errorCode = D::Update_NoUpdate;
  polls(2);
  EXPECT_EQ(count("end:hall"), 1);
  EXPECT_EQ(task("hall"), nullptr);
}

TEST_F(ManagerTest, CodesThatChangeNothing) {
  serve({{"hall", json::object()}});
  record()->local_infos["hall"] = {{"is_zipdone", true}};
  mgr->StartDownloadTask("hall");
  int updating = 0;
  mgr->UpdatingCallBack["hall"] = [&](const std::string&) { ++updating; };
  // For these codes the module stays in Update_Download and the updating callback is still made,
  // once per poll: three codes, three calls.
  for (int code : {-1, D::Update_NewVersion, D::Update_FailedExplode}) {
    task("hall")->errorCode = code;
    polls(1);
    EXPECT_EQ(state("hall"), D::Update_Download) << code;
  }
  EXPECT_EQ(updating, 3);
}

TEST_F(ManagerTest, CallbackThatRaisesEndsOnlyItself) {
  serve({{"hall", json::object()}});
  record()->local_infos["hall"] = {{"is_zipdone", true}, {"is_checked_md5", true}};
  int ends = 0;
  mgr->EndCallBack["hall"] = [&](const std::string&) {
    ++ends;
    Raise("reload failed");
  };
  mgr->StartDownloadTask("hall");
  task("hall")->errorCode = D::Update_NoUpdate;
  // More polls than needed: had the error kept the task from being released, the end callback
  // would be made again and ends would exceed 1.
  polls(5);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(task("hall"), nullptr);
  EXPECT_TRUE(logged("reload failed"));
}

// The digest check, on files in the storage folder.
class DigestTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    track("hall");
    serve({{"hall", json::object()}});
    // The first phase is done but is_checked_md5 is absent, so a finished download has to go
    // through the digest check.
    record()->local_infos["hall"] = {{"is_zipdone", true}};
    folder = writable() + "download/src/hall/";
    json assets = json::object();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      std::string data = std::string("content of ") + name;
      writeText(folder + name, data);
      // A key is the file name followed directly by its digest, so "a.txt" is listed as "a.txt"
      // plus 32 hex digits, and the digest is given again as the value.
      assets[name + assets::md5OfBytes(data)] = {{"md5", assets::md5OfBytes(data)}};
    }
    manifest = json({{"version", "1.0.7"}, {"assets", assets}}).dump();
    writeText(folder + "project.manifest", manifest);
  }
  // Starts the module and brings it to the digest check; returns when the check was taken.
  void finishAndCheck() {
    // After a damaged result the manager has already begun a new download, so a later round goes
    // on with that task.
    if (!task("hall")) mgr->StartDownloadTask("hall");
    task("hall")->errorCode = D::Update_Finished;
    // The task is replaced by a new one or by none when the check is over, whatever its result, so
    // a change from t is the signal to wait for. A failed assertion here leaves only this helper;
    // the calling test runs on.
    auto t = task("hall");
    ASSERT_TRUE(runUntilSettled([&] { return task("hall") != t; }));
  }
  std::string folder, manifest;
};

TEST_F(DigestTest, PassingCheckMarksTheRecordAndEnds) {
  finishAndCheck();
  EXPECT_EQ(count("end:hall"), 1);
  EXPECT_TRUE(record()->GetCheckedMd5("hall"));
  // The version recorded comes from the downloaded manifest; the server entry was given none.
  EXPECT_EQ(record()->GetLocalInfosByModule("hall")["version"], "1.0.7");
  // Read back from disk, to show that the mark is saved and not only held in memory.
  auto file = json::parse(readText(writable() + "hotfix.json"));
  EXPECT_EQ(file["hall"]["is_checked_md5"], true);
}

TEST_F(DigestTest, DamagedFileIsDroppedAndTheModuleFetchedAgain) {
  writeText(folder + "b.txt", "damaged");
  finishAndCheck();
  auto m = json::parse(readText(folder + "project.manifest"));
  // The manifest is rewritten so that it no longer claims the damaged file: the version falls from
  // 1.0.7 to 1.0.0 and the entry of b.txt goes, leaving 3 - 1 = 2.
  EXPECT_EQ(m["version"], "1.0.0");
  EXPECT_EQ(m["assets"].size(), 2u);
  for (auto& [k, v] : m["assets"].items()) EXPECT_EQ(k.rfind("b.txt", 0), std::string::npos);
  const std::string bKey = "b.txt" + assets::md5OfBytes("content of b.txt");
  EXPECT_TRUE(logged("hall, md5 compare failed:" + bKey + "," + folder + "b.txt"));
  EXPECT_EQ(mgr->MD5FailTime["hall"], 1);
  EXPECT_NE(task("hall"), nullptr);  // downloading again
  EXPECT_EQ(count("end:hall"), 0);
  EXPECT_FALSE(record()->GetCheckedMd5("hall"));
}

TEST_F(DigestTest, SixthDamagedResultIsReported) {
  // The first five rounds raise MD5FailTime from 0 to 5 and fetch again. The sixth finds it at 5,
  // leaves it there, reports the failure and releases the task.
  for (int i = 0; i < 6; ++i) {
    // Each new download brings the file back, damaged again.
    writeText(folder + "project.manifest", manifest);
    // The manifest has to be restored along with the file: the previous round took b.txt off the
    // list, and an unlisted file would not be compared.
    writeText(folder + "b.txt", "damaged");
    finishAndCheck();
  }
  EXPECT_EQ(mgr->MD5FailTime["hall"], 5);
  EXPECT_EQ(count("failed:hall"), 1);
  EXPECT_EQ(task("hall"), nullptr);
}

TEST_F(DigestTest, MissingOrDamagedManifestFailsAndIsDeleted) {
  // One text is not JSON, the other is JSON without a list of assets. Both count as a failed
  // digest check, hence the 2 at the end.
  for (const char* text : {"not json", R"({"version":"1"})"}) {
    writeText(folder + "project.manifest", text);
    finishAndCheck();
    EXPECT_FALSE(std::filesystem::exists(folder + "project.manifest")) << text;
    EXPECT_EQ(count("end:hall"), 0);
  }
  EXPECT_EQ(mgr->MD5FailTime["hall"], 2);
}

TEST_F(DigestTest, KeysThatLeaveTheFolderAreNeverRead) {
  writeText(writable() + "download/src/secret.txt", "s");
  auto m = json::parse(readText(folder + "project.manifest"));
  // The file exists and the digest is right, so this entry would match if it were read; only the
  // refusal of its path can drop it. The next key is too short to hold a digest.
  m["assets"]["../secret.txt" + assets::md5OfBytes("s")] = {{"md5", assets::md5OfBytes("s")}};
  m["assets"]["short"] = {{"md5", "x"}};
  writeText(folder + "project.manifest", m.dump());
  finishAndCheck();
  auto after = json::parse(readText(folder + "project.manifest"));
  // Of five entries the three proper ones stay. Dropping the others counts as a failed check, so
  // the module does not end.
  EXPECT_EQ(after["assets"].size(), 3u);
  EXPECT_FALSE(after["assets"].contains("short"));
  EXPECT_EQ(count("end:hall"), 0);
}

}  // namespace
}  // namespace lk
