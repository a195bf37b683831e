#include "support/LoopTest.h"

#include <stdlib.h>

#include <filesystem>

#include "bootstrap/ReportSources.h"
#include "bootstrap/Statistical.h"
#include "bootstrap/utils.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/fs/UnreadableFiles.h"
#include "platform/store/UserDefaults.h"
#include "runtime/EngineBridge.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Task.h"
#include "runtime/Traceback.h"
#include "support/ScopedLoader.h"

namespace lk::test {

namespace {
// Counts lines, not occurrences: a line that holds the needle twice adds one.
int countIn(const std::vector<std::string>& lines, const std::string& needle) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}
}  // namespace

void LoopTest::resetGlobals() {
  utils::resetShellTasks();
  utils::set_req_http_data({});
  gCoros_Reset();
  gUpdates_Reset();
  gStates_Reset();
  uninstallPackageLog();
  setTracebackHandler({});
  reportSources() = {};
  setStatisticsUrl("");
  setUnreadableFileListener(nullptr);
  env().clear();
}

void LoopTest::SetUp() {
  // The replaced clock is remembered, since clock_ is a member and must not stay installed after
  // the fixture is destroyed.
  previousClock_ = setClock(&clock_);
  std::string tmpl = (std::filesystem::temp_directory_path() / "lk-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot make a writable folder for the test";
  writableDir = tmpl + "/";
  resetFileUtils();
  fileUtils().setWritablePath(writableDir);
  // Closed after the writable path has changed, so the next use opens the store in the new folder.
  userDefaults().close();
  resetHost();
  resetGlobals();
  captureLogs();
  setConsoleSink([this](std::string_view line) { console.emplace_back(line); });
  connectEngineToRuntime();
}

void LoopTest::TearDown() {
  // The checks come before the resets below, which would otherwise hide what the test left behind.
  if (checkNothingLeft) {
    goexec();  // drops tasks that finished in the last frame
    EXPECT_EQ(gCoros_Count(), 0u) << "tasks left in the pool";
    EXPECT_EQ(utils::shellTaskCount(), 0u) << "shell tasks left";
    EXPECT_FALSE(utils::hasShellScheduler()) << "shell scheduler entry left";
    EXPECT_EQ(TaskState::liveCount(), 0u) << "task states left alive";
    EXPECT_EQ(host().director.getScheduler().size(), 0u) << "scheduler entries left";
    EXPECT_EQ(host().director.deferredCount(), 0u) << "deferred work left";
    EXPECT_EQ(gUpdates_Count(), 0u) << "per-frame functions left";
    // Without this object there is no wait count to check, so its absence isn't a failure.
    if (auto tools = Tools_Base::global()) {
      EXPECT_EQ(tools->waiting_cnt, 0) << "a wait was shown and never hidden";
    }
    EXPECT_EQ(host().http.activeCount(), 0u) << "HTTP requests left under way";
    EXPECT_EQ(ScopedLoader::liveCount(), 0u) << "module loaders of the test left registered";
  }
  resetGlobals();
  resetHost();
  userDefaults().close();
  resetFileUtils();
  // Empty when SetUp failed to make the folder; then there is nothing to remove.
  if (!writableDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(writableDir, ec);
  }
  // Both sinks capture this, so they are detached before the fixture's vectors are destroyed.
  setLogSink({});
  setConsoleSink({});
  setClock(previousClock_);
}

void LoopTest::captureLogs() {
  setLogSink([this](std::string_view line) { logs.emplace_back(line); });
}

void LoopTest::runFrames(int n) {
  for (int i = 0; i < n; ++i) host().loop.runFrame();
}

bool LoopTest::runUntil(const std::function<bool()>& pred, int maxFrames) {
  // The condition is tested before each frame and once after the last, so a maxFrames of 0 still
  // tests it once and runs no frame.
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    host().loop.runFrame();
  }
  return pred();
}

int LoopTest::countLogs(const std::string& needle) const { return countIn(logs, needle); }

int LoopTest::countConsole(const std::string& needle) const { return countIn(console, needle); }

}  // namespace lk::test
