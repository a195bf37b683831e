// The statistics and error report: every field rule, the "ScriptError" additions, and the
// collector answering, refusing, down or hanging, over real HTTP on loopback.
#include "bootstrap/Statistical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bootstrap/ReportSources.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Host.h"
#include "platform/http/HttpClient.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestCollector.h"

namespace lk {
namespace {

using nlohmann::json;

class ReportTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    freezeClock();  // no time-out can fire while the test waits for loopback
    host().app.setPlatform(bridge::TargetPlatform::Android);
    mainLoopCallback(gUpdate);
    setStatisticsUrl(collector.baseUrl());
    loadStatistical();
  }
  void TearDown() override {
    collector.server.releaseHung();
    setStatisticsUrl("");
    LoopTest::TearDown();
  }
  // Waits until `n` records arrived and every upload has completed.
  void waitForRecords(size_t n) {
    ASSERT_TRUE(test::runUntilIo([&] {
      return collector.server.requestCount() >= n && httpClient().activeCount() == 0;
    })) << "collector got " << collector.server.requestCount() << " of " << n;
  }
  // The reasons received, sorted: uploads under way together arrive in any order.
  std::vector<std::string> reasons() {
    std::vector<std::string> out;
    for (const auto& r : collector.records())
      out.push_back(r ? r->value("reason", std::string("?")) : std::string("undecodable"));
    std::sort(out.begin(), out.end());
    return out;
  }
  json onlyRecord() {
    auto r = collector.records();
    EXPECT_EQ(r.size(), 1u);
    if (r.empty() || !r[0]) return json();
    return *r[0];
  }
  test::TestCollector collector;
};

TEST_F(ReportTest, RecordWithoutAnySourceHoldsTheDefaults) {
  UploadData("LoginSuccess");
  waitForRecords(1);
  json r = onlyRecord();
  const auto now = static_cast<int64_t>(clock_.wallSeconds());
  const json expected = {{"type", "LoginSuccess"}, {"account_id", 0},   {"device_id", "0"},
                         {"sys_model", "0"},       {"start_time", now}, {"end_time", now},
                         {"upload_time", now},     {"result", true},    {"reason", "0"},
                         {"game_id", -1},          {"level_id", -1},    {"chair_id", -1},
                         {"hotfix_host", "0"},     {"login_host", "0"}, {"login_port", -1},
                         {"download_rate", -1}};
  EXPECT_EQ(r, expected);  // and no `package` without a package name
}

TEST_F(ReportTest, BodyIsTheJsonUnchangedAfterDEqualsWithTheAcceptHeader) {
  UploadData("Custom", {{"reason", "a&b=c d+e%20/ü"}});
  waitForRecords(1);
  auto reqs = collector.server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
  // The console copy is "data_str:" and the very JSON text that was posted.
  ASSERT_EQ(countConsole("data_str:"), 1);
  const std::string& line = console[0];
  EXPECT_EQ(reqs[0].body, "d=" + line.substr(std::string("data_str:").size()));
  EXPECT_NE(reqs[0].body.find(R"("reason":"a&b=c d+e%20/ü")"), std::string::npos);
}

struct SourceCase {
  const char* name;
  std::function<void(ReportSources&)> install;
  json expected;  // members the record must hold; null: the member must be absent
  friend std::ostream& operator<<(std::ostream& os, const SourceCase& c) { return os << c.name; }
};

class ReportSourcesTable : public ReportTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ReportSourcesTable, EachSourceFillsItsFieldsOnlyWhenItHasSomething) {
  GetParam().install(reportSources());
  UploadData("T");
  waitForRecords(1);
  json r = onlyRecord();
  for (const auto& [key, value] : GetParam().expected.items()) {
    if (value.is_null())
      EXPECT_FALSE(r.contains(key)) << key;
    else
      EXPECT_EQ(r.value(key, json()), value) << key;
  }
}

using Opt = std::optional<json>;
using OptS = std::optional<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, ReportSourcesTable,
    ::testing::Values(
        SourceCase{"packageName",
                   [](ReportSources& s) { s.packageName = [] { return OptS("com.game.app"); }; },
                   {{"package", "com.game.app"}}},
        SourceCase{"noPackageName", [](ReportSources& s) { s.packageName = [] { return OptS(); }; },
                   {{"package", nullptr}}},
        SourceCase{"account", [](ReportSources& s) { s.accountId = [] { return Opt(1234567); }; },
                   {{"account_id", 1234567}}},
        SourceCase{"noLoginData", [](ReportSources& s) { s.accountId = [] { return Opt(); }; },
                   {{"account_id", 0}}},
        SourceCase{"device",
                   [](ReportSources& s) {
                     s.deviceId = [] { return OptS("dev-1"); };
                     s.systemModel = [] { return OptS("Pixel 7"); };
                   },
                   {{"device_id", "dev-1"}, {"sys_model", "Pixel 7"}}},
        SourceCase{"deviceFailsHalfway",
                   [](ReportSources& s) {
                     s.deviceId = [] { return OptS("dev-1"); };
                     s.systemModel = []() -> OptS { Raise("no Device"); };
                   },
                   {{"device_id", "dev-1"}, {"sys_model", "0"}}},
        SourceCase{"deviceFailsFirst",
                   [](ReportSources& s) {
                     s.deviceId = []() -> OptS { Raise("no Device"); };
                     s.systemModel = [] { return OptS("Pixel 7"); };
                   },
                   {{"device_id", "0"}, {"sys_model", "0"}}},
        SourceCase{"emptyDeviceId", [](ReportSources& s) { s.deviceId = [] { return OptS(""); }; },
                   {{"device_id", "0"}}},
        SourceCase{"settings",
                   [](ReportSources& s) {
                     s.networkIP = [] { return Opt("10.0.0.5"); };
                     s.networkPort = [] { return Opt("21000"); };  // a text override
                   },
                   {{"login_host", "10.0.0.5"}, {"login_port", "21000"}}},
        SourceCase{"gameData",
                   [](ReportSources& s) {
                     s.gameData = [] { return Opt(json{{"game_id", 7}, {"level_id", 2}}); };
                   },
                   {{"game_id", 7}, {"level_id", 2}}},
        SourceCase{"gameDataWithoutLevel",
                   [](ReportSources& s) { s.gameData = [] { return Opt(json{{"game_id", 7}}); }; },
                   {{"game_id", 7}, {"level_id", nullptr}}},
        SourceCase{"gameDataWithoutGame",
                   [](ReportSources& s) {
                     s.gameData = [] { return Opt(json{{"level_id", 2}}); };
                   },
                   {{"game_id", -1}, {"level_id", -1}}},
        SourceCase{"everySourceRaises",
                   [](ReportSources& s) {
                     auto boom = []() -> Opt { Raise("source failed"); };
                     s.accountId = boom;
                     s.networkIP = boom;
                     s.networkPort = boom;
                     s.gameData = boom;
                     s.packageName = []() -> OptS { Raise("source failed"); };
                   },
                   {{"account_id", 0},
                    {"login_host", "0"},
                    {"login_port", -1},
                    {"game_id", -1},
                    {"package", nullptr}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, CallerFieldsWinAndEveryEmptyTextIsSentAsZero) {
  reportSources().networkIP = [] { return Opt(""); };
  UploadData("T", {{"result", false},
                   {"reason", ""},
                   {"chair_id", 3},
                   {"extra", ""},
                   {"type", "Overridden"},
                   {"nested", {{"empty", ""}}}});
  waitForRecords(1);
  json r = onlyRecord();
  EXPECT_EQ(r["result"], false);
  EXPECT_EQ(r["reason"], "0");
  EXPECT_EQ(r["chair_id"], 3);
  EXPECT_EQ(r["extra"], "0");
  EXPECT_EQ(r["type"], "Overridden");
  EXPECT_EQ(r["login_host"], "0");
  EXPECT_EQ(r["nested"], (json{{"empty", ""}}));  // only the record's own fields
}

TEST_F(ReportTest, ScriptErrorBeforeThePackageLogIsNeitherDedupedNorExtended) {
  reportSources().localVersion = [](const std::string&) { return OptS("1.0.0"); };
  UploadData("ScriptError", {{"result", true}, {"reason", "boom\ntrace"}});
  UploadData("ScriptError", {{"result", true}, {"reason", "boom\ntrace"}});
  waitForRecords(2);
  for (const auto& r : collector.records()) {
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["reason"], "boom\ntrace");
  }
}

TEST_F(ReportTest, ScriptErrorAfterThePackageLogCarriesTheLinesAndVersionsOnce) {
  installPackageLog();
  print("first line");
  print("second line");
  reportSources().localVersion = [](const std::string& module) {
    return module == "launcherkit" ? OptS("1.2.3") : OptS("4.5.6");
  };
  UploadData("ScriptError", {{"reason", "boom"}});
  UploadData("ScriptError", {{"reason", "boom"}});  // same reason: not sent again
  UploadData("ScriptError", {{"reason", "other"}});
  waitForRecords(2);
  EXPECT_EQ(reasons(), (std::vector<std::string>{
                           "boom@@@@@@first line@@@second line@@@ PackageVersion : 1.2.3@@@ "
                           "HallVersion : 4.5.6",
                           "other@@@@@@first line@@@second line@@@ PackageVersion : 1.2.3@@@ "
                           "HallVersion : 4.5.6"}));
}

TEST_F(ReportTest, VersionLinesNeedTheHotUpdateRecordAndEachVersion) {
  installPackageLog();
  UploadData("ScriptError", {{"reason", "a"}});  // no hot-update record yet
  reportSources().localVersion = [](const std::string& module) {
    return module == "hall" ? OptS("9") : OptS();
  };
  UploadData("ScriptError", {{"reason", "b"}});
  waitForRecords(2);
  EXPECT_EQ(reasons(), (std::vector<std::string>{"a@@@", "b@@@@@@ HallVersion : 9"}));
}

TEST_F(ReportTest, ANewLoadOfTheReporterForgetsTheSentReasons) {
  installPackageLog();
  UploadData("ScriptError", {{"reason", "boom"}});
  loadStatistical();  // the package's copy replaces the shell's
  UploadData("ScriptError", {{"reason", "boom"}});
  UploadData("ScriptError", {{"reason", "boom"}});
  waitForRecords(2);
  EXPECT_EQ(collector.server.requestCount(), 2u);
}

TEST_F(ReportTest, OtherTypesAreNeverDeduped) {
  installPackageLog();
  UploadData("Event", {{"reason", "same"}});
  UploadData("Event", {{"reason", "same"}});
  waitForRecords(2);
  EXPECT_EQ(collector.records()[1].value()["reason"], "same");
}

TEST_F(ReportTest, NothingIsSentOnWindows) {
  host().app.setPlatform(bridge::TargetPlatform::Windows);
  UploadData("ScriptError", {{"reason", "boom"}});
  runFrames(3);
  EXPECT_EQ(httpClient().activeCount(), 0u);
  EXPECT_EQ(countConsole("data_str:"), 0);
  EXPECT_EQ(collector.server.requestCount(), 0u);
}

TEST_F(ReportTest, NothingHappensWhileTheReporterIsNotLoaded) {
  env().erase("UploadData");
  EXPECT_FALSE(hasUploadData());
  UploadData("T");
  Upload({{"type", "T"}});
  runFrames(2);
  EXPECT_EQ(countConsole("data_str:"), 0);
}

TEST_F(ReportTest, SuccessIsLoggedAndTheReportersOwnLinesStayOnTheConsole) {
  installPackageLog();
  UploadData("T");
  waitForRecords(1);
  auto ring = env().get<LogRing>(kLastLogsSlot);
  ASSERT_TRUE(ring);
  std::vector<std::string> lines(ring->begin(), ring->end());
  EXPECT_EQ(lines, (std::vector<std::string>{" ** xhr.status ** 200", " ** xhr.readyState ** 4",
                                             R"( ** response ** {"code":0})"}));
  EXPECT_EQ(countConsole("upload success"), 1);
  EXPECT_EQ(countConsole("upload failed"), 0);
}

struct CollectorFault {
  const char* name;
  std::function<void(test::TestCollector&)> setup;
  long status;
  friend std::ostream& operator<<(std::ostream& os, const CollectorFault& c) {
    return os << c.name;
  }
};

class CollectorFaults : public ReportTest, public ::testing::WithParamInterface<CollectorFault> {};

TEST_P(CollectorFaults, FailedUploadIsLoggedOnceAndDropped) {
  GetParam().setup(collector);
  int steps = 0;
  bool stop = false;
  go([&]() -> Task<> {
    while (!stop) {
      ++steps;
      co_await yield();
    }
  });
  UploadData("T");
  ASSERT_TRUE(test::runUntilIo([&] { return countConsole("upload failed") == 1; }));
  EXPECT_EQ(countLogs(" ** xhr.status ** " + std::to_string(GetParam().status)), 1);
  EXPECT_EQ(countConsole("upload success"), 0);
  EXPECT_GT(steps, 0);  // the frame loop went on meanwhile
  test::runFramesIo(5);
  EXPECT_LE(collector.server.requestCount(), 1u);  // nothing is retried
  stop = true;
  runFrames(1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CollectorFaults,
    ::testing::Values(
        CollectorFault{"refuses",
                       [](test::TestCollector& c) {
                         c.server.route("POST", test::TestCollector::kPath,
                                        test::TestHttpServer::Reply{500, "busy"});
                       },
                       500},
        CollectorFault{"status207",
                       [](test::TestCollector& c) {
                         c.server.route("POST", test::TestCollector::kPath,
                                        test::TestHttpServer::Reply{207, "{}"});
                       },
                       207},
        CollectorFault{"down",
                       [](test::TestCollector&) {
                         setStatisticsUrl("http://127.0.0.1:" +
                                          std::to_string(test::unusedLoopbackPort()));
                       },
                       0},
        CollectorFault{"dropsTheConnection",
                       [](test::TestCollector& c) {
                         test::TestHttpServer::Reply r{200, std::string(4096, 'x')};
                         r.mode = test::TestHttpServer::Mode::Drop;
                         c.server.route("POST", test::TestCollector::kPath, r);
                       },
                       0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, HangingCollectorTimesOutAtTheClientsDefault) {
  test::TestHttpServer::Reply hang{200, "{}"};
  hang.mode = test::TestHttpServer::Mode::Hang;
  collector.server.route("POST", test::TestCollector::kPath, hang);
  UploadData("T");
  ASSERT_TRUE(test::runUntilIo([&] { return collector.server.hangingCount() == 1; }));
  clock_.advanceMs(HttpClient::kDefaultTimeoutSecs * 1000 - 100);
  runFrames(1);
  EXPECT_EQ(countConsole("upload failed"), 0);
  clock_.advanceMs(200);
  runFrames(1);
  EXPECT_EQ(countConsole("upload failed"), 1);
  EXPECT_EQ(countLogs(" ** xhr.status ** 0"), 1);
  EXPECT_EQ(httpClient().activeCount(), 0u);
}

TEST_F(ReportTest, WithoutACollectorUrlTheReportFailsOnTheConsole) {
  setStatisticsUrl("");
  UploadData("T");
  EXPECT_EQ(countConsole("data_str:"), 1);
  EXPECT_EQ(countConsole("upload failed"), 1);
  EXPECT_EQ(httpClient().activeCount(), 0u);
}

}  // namespace
}  // namespace lk
