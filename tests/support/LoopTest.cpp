#include "support/LoopTest.h"

#include <stdlib.h>

#include <filesystem>

#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Log.h"
#include "runtime/Task.h"

namespace lk::test {

void LoopTest::SetUp() {
  previousClock_ = setClock(&clock_);
  std::string tmpl = (std::filesystem::temp_directory_path() / "lk-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << "cannot make a writable folder for the test";
  writableDir = tmpl + "/";
  resetFileUtils();
  fileUtils().setWritablePath(writableDir);
  userDefaults().close();
  resetHost();
  gCoros_Reset();
  gUpdates_Reset();
  setLogSink([this](std::string_view line) { logs.emplace_back(line); });
}

void LoopTest::TearDown() {
  if (checkNothingLeft) {
    goexec();  // drops tasks that finished in the last frame
    EXPECT_EQ(gCoros_Count(), 0u) << "tasks left in the pool";
    EXPECT_EQ(TaskState::liveCount(), 0u) << "task states left alive";
    EXPECT_EQ(host().director.getScheduler().size(), 0u) << "scheduler entries left";
    EXPECT_EQ(host().director.deferredCount(), 0u) << "deferred work left";
    EXPECT_EQ(gUpdates_Count(), 0u) << "per-frame functions left";
    EXPECT_EQ(host().http.activeCount(), 0u) << "HTTP requests left under way";
  }
  gCoros_Reset();
  gUpdates_Reset();
  resetHost();
  userDefaults().close();
  resetFileUtils();
  if (!writableDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(writableDir, ec);
  }
  setLogSink({});
  setClock(previousClock_);
}

void LoopTest::runFrames(int n) {
  for (int i = 0; i < n; ++i) host().loop.runFrame();
}

bool LoopTest::runUntil(const std::function<bool()>& pred, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    host().loop.runFrame();
  }
  return pred();
}

bool LoopTest::runUntilIo(const std::function<bool()>& pred, IoClock mode,
                          std::chrono::milliseconds watchdog, int maxFrames) {
  const double msPerFrame = clock_.msPerFrame();
  if (mode == IoClock::Frozen) clock_.setMsPerFrame(0);
  const auto giveUp = std::chrono::steady_clock::now() + watchdog;
  bool held = false;
  for (int i = 0; i < maxFrames; ++i) {
    if ((held = pred())) break;
    if (std::chrono::steady_clock::now() > giveUp) break;
    host().loop.runFrame();
    host().loop.waitForIo(2);
  }
  clock_.setMsPerFrame(msPerFrame);
  return held || pred();
}

int LoopTest::countLogs(const std::string& needle) const {
  int n = 0;
  for (const auto& l : logs)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace lk::test
