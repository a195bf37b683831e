// Where an error ends up, by the kind of work that raised it: a pooled task's error is
// logged with both traces and not reported; a shell task's and a per-frame function's go to
// the global error handler, which logs and reports them.
#include <gtest/gtest.h>

#include <string>

#include "bootstrap/Statistical.h"
#include "bootstrap/callstack.h"
#include "bootstrap/utils.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_updates.h"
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

class ErrorPathsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    freezeClock();
    host().app.setPlatform(bridge::TargetPlatform::Android);
    mainLoopCallback(gUpdate);
    setStatisticsUrl(collector.baseUrl());
    // The package's stage: its reporter, its error module and its log.
    loadStatistical();
    loadCallstack();
    installPackageLog();
  }
  void TearDown() override {
    setStatisticsUrl("");
    LoopTest::TearDown();
  }
  std::vector<std::string> ring() {
    auto r = env().get<LogRing>(kLastLogsSlot);
    return {r->begin(), r->end()};
  }
  int ringCount(const std::string& needle) {
    int n = 0;
    for (const auto& l : ring())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  void settle() {
    ASSERT_TRUE(test::runUntilIo([] { return httpClient().activeCount() == 0; }));
  }
  test::TestCollector collector;
};

[[gnu::noinline]] void failingStep() { Raise("pool failure"); }

TEST_F(ErrorPathsTest, PooledTaskErrorIsLoggedWithBothTracesAndNotReported) {
  go([]() -> Task<> {
    co_await yield();
    failingStep();
  });
  runFrames(3);
  settle();
  auto lines = ring();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "pool failure");
  EXPECT_EQ(lines[1].rfind("stack traceback:", 0), 0u);
  EXPECT_NE(lines[1].find("failingStep"), std::string::npos);  // the trace at the error
  EXPECT_EQ(lines[2].rfind("go trace:stack traceback:", 0), 0u);
  EXPECT_NE(lines[2].find("ErrorPaths"), std::string::npos);  // where `go` was called
  EXPECT_EQ(countConsole("data_str:"), 0);
  EXPECT_EQ(collector.server.requestCount(), 0u);
}

TEST_F(ErrorPathsTest, ShellTaskErrorIsLoggedAndReported) {
  clock_.setMsPerFrame(1000.0 / 60.0);  // the shell ticks on the clock
  utils::go([]() -> Task<> {
    co_await yield();
    Raise("shell failure");
  });
  ASSERT_TRUE(test::runUntilIo([&] { return !utils::hasShellScheduler(); }));
  settle();
  EXPECT_EQ(ringCount("SCRIPT ERROR: shell failure"), 2);
  auto records = collector.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ((*records[0])["type"], "ScriptError");
  EXPECT_EQ((*records[0])["reason"].get<std::string>().rfind("shell failure\nstack traceback:", 0),
            0u);
}

TEST_F(ErrorPathsTest, PerFrameFunctionFailingEveryFrameIsLoggedEachTimeReportedOnce) {
  int good = 0;
  gUpdates_Set("bad", [] { Raise("frame failure"); });
  gUpdates_Set("good", [&] { ++good; });
  test::runFramesIo(10);
  gUpdates_Close("bad");
  gUpdates_Close("good");
  settle();
  EXPECT_EQ(good, 10);
  EXPECT_EQ(ringCount("SCRIPT ERROR: frame failure"), 20);
  EXPECT_EQ(collector.server.requestCount(), 1u);
}

TEST_F(ErrorPathsTest, ErrorsKeepTheLogFileGoing) {
  const std::string path = writableDir + "GAME_LOG.txt";
  auto writer = startLogWriter(path);
  gUpdates_Set("bad", [] { Raise("logged to file"); });
  test::runFramesIo(4);
  gUpdates_Close("bad");
  settle();
  runFrames(3);  // one more writer pass
  writer->cancel();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  EXPECT_NE(text.find("SCRIPT ERROR: logged to file"), std::string::npos);
  EXPECT_EQ(text.find("data_str:"), std::string::npos);
  EXPECT_EQ(text.find("upload success"), std::string::npos);
}

}  // namespace
}  // namespace lk
