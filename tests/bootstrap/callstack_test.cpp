// The global error handler: its banner, last_error, the two log copies, the report, and an
// error raised inside the handler itself.
#include "bootstrap/callstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/Statistical.h"
#include "launcherkit/PackageLog.h"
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

const std::string kRule(40, '-');

// Each test starts with a running collector whose address the reporter posts to, and the handler
// pieces are loaded by the tests themselves, since which of them are present is what several tests
// vary.
class HandlerTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    freezeClock();
    // Android is set because uploads depend on the platform; the Windows test below overrides it
    // and expects no post.
    host().app.setPlatform(bridge::TargetPlatform::Android);
    setStatisticsUrl(collector.baseUrl());
  }
  void TearDown() override {
    // The collector goes away with the fixture, so its address must not stay set for the next
    // test.
    setStatisticsUrl("");
    LoopTest::TearDown();
  }
  // Waits until no request is active and there are at least as many "upload " lines as "data_str:"
  // lines. With no upload started it returns at once, so it cannot prove that nothing was sent.
  void waitForUploads() {
    ASSERT_TRUE(test::runUntilIo([&] {
      return httpClient().activeCount() == 0 && countConsole("upload ") >= uploadsStarted();
    }));
  }
  int uploadsStarted() const { return countConsole("data_str:"); }
  // Returns a copy, so lines logged later do not change a result already taken; a missing slot
  // gives an empty list.
  std::vector<std::string> ringLines() {
    auto ring = env().get<LogRing>(kLastLogsSlot);
    return ring ? std::vector<std::string>(ring->begin(), ring->end())
                : std::vector<std::string>();
  }
  test::TestCollector collector;
};

TEST_F(HandlerTest, BannerIsRuleMessageTraceRule) {
  EXPECT_EQ(errorBanner("boom", "stack traceback:\n\tf"),
            kRule + "\nSCRIPT ERROR: boom\nstack traceback:\n\tf\n" + kRule + "\n");
}

TEST_F(HandlerTest, ErrorIsLoggedTwiceUnchangedKeptAndReported) {
  loadStatistical();
  loadCallstack();
  installPackageLog();
  EXPECT_EQ(last_error(), "");
  Traceback("bad %d value", "stack traceback:\n\there");
  const std::string banner = errorBanner("bad %d value", "stack traceback:\n\there");
  // Compared before waitForUploads, because an upload writes lines of its own to the ring.
  EXPECT_EQ(ringLines(), (std::vector<std::string>{banner, banner}));
  EXPECT_EQ(last_error(), banner);
  waitForUploads();
  auto records = collector.records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0]);
  EXPECT_EQ((*records[0])["type"], "ScriptError");
  EXPECT_EQ((*records[0])["result"], true);
  // The reason: message, line break, trace; then the log, which holds both banners.
  EXPECT_EQ((*records[0])["reason"],
            "bad %d value\nstack traceback:\n\there@@@@@@" + banner + "@@@" + banner);
}

TEST_F(HandlerTest, SameErrorTwiceIsLoggedTwiceAndReportedOnce) {
  loadStatistical();
  loadCallstack();
  installPackageLog();
  Traceback("again", "trace");
  Traceback("again", "trace");
  waitForUploads();
  EXPECT_EQ(ringLines().size(), 4u + 3u);  // four banners, one upload's three lines
  EXPECT_EQ(collector.server.requestCount(), 1u);
}

TEST_F(HandlerTest, EntryHandlerKeepsNoLastErrorAndReportsOnceTheReporterIsThere) {
  installEntryTraceback();
  Traceback("early", "trace");  // before the reporter: logged only
  EXPECT_EQ(countLogs("SCRIPT ERROR: early"), 2);
  EXPECT_FALSE(env().has("last_error"));
  EXPECT_EQ(uploadsStarted(), 0);
  loadStatistical();
  // The text differs from "early", and one request in total shows that the earlier error was not
  // held back and sent later.
  Traceback("later", "trace");
  waitForUploads();
  EXPECT_EQ(collector.server.requestCount(), 1u);
  EXPECT_EQ(last_error(), "");
}

TEST_F(HandlerTest, OnWindowsTheBannerIsLoggedAndNothingPosted) {
  host().app.setPlatform(bridge::TargetPlatform::Windows);
  loadStatistical();
  loadCallstack();
  Traceback("win", "trace");
  // Two frames give a deferred post the chance to show up.
  runFrames(2);
  EXPECT_EQ(countLogs("SCRIPT ERROR: win"), 2);
  EXPECT_EQ(uploadsStarted(), 0);
  EXPECT_EQ(collector.server.requestCount(), 0u);
}

TEST_F(HandlerTest, ErrorRaisedInsideTheHandlerIsLoggedAndGoesNoFurther) {
  loadStatistical();
  loadCallstack();
  bool failOnce = true;
  setLogSink([&](std::string_view line) {
    if (failOnce && line.find("SCRIPT ERROR") != std::string_view::npos) {
      // Cleared before Raise, which does not return, so that the handler's message about this
      // failure and the second error both get through the sink.
      failOnce = false;
      Raise("log sink failed");
    }
    logs.emplace_back(line);
  });
  EXPECT_NO_THROW(Traceback("first", "trace"));
  EXPECT_EQ(countLogs("error in error handler: log sink failed"), 1);
  EXPECT_NO_THROW(Traceback("second", "trace"));  // the handler works again afterwards
  EXPECT_EQ(countLogs("SCRIPT ERROR: second"), 2);
  waitForUploads();
  // The first error broke off while it was being logged and was never reported, so the one request
  // is for the second.
  EXPECT_EQ(collector.server.requestCount(), 1u);
}

TEST_F(HandlerTest, ProtectedCallReportsTheRaiseSiteTrace) {
  loadStatistical();
  loadCallstack();
  EXPECT_FALSE(protectedCall([] { Raise("inside"); }));
  // rfind with position 0 is a starts-with test; the frames after the heading are left out of the
  // comparison.
  EXPECT_EQ(last_error().rfind(kRule + "\nSCRIPT ERROR: inside\nstack traceback:", 0), 0u);
  waitForUploads();
  EXPECT_EQ(collector.server.requestCount(), 1u);
}

}  // namespace
}  // namespace lk
