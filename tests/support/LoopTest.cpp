#include "support/LoopTest.h"

#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "runtime/EngineBridge.h"
#include "runtime/Log.h"
#include "runtime/Task.h"

namespace lk::test {

void LoopTest::SetUp() {
  previousClock_ = setClock(&clock_);
  resetHost();
  gCoros_Reset();
  gUpdates_Reset();
  setLogSink([this](std::string_view line) { logs.emplace_back(line); });
  connectEngineToRuntime();
}

void LoopTest::TearDown() {
  if (checkNothingLeft) {
    goexec();  // drops tasks that finished in the last frame
    EXPECT_EQ(gCoros_Count(), 0u) << "tasks left in the pool";
    EXPECT_EQ(TaskState::liveCount(), 0u) << "task states left alive";
    EXPECT_EQ(host().director.getScheduler().size(), 0u) << "scheduler entries left";
    EXPECT_EQ(host().director.deferredCount(), 0u) << "deferred work left";
    EXPECT_EQ(gUpdates_Count(), 0u) << "per-frame functions left";
  }
  gCoros_Reset();
  gUpdates_Reset();
  resetHost();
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

int LoopTest::countLogs(const std::string& needle) const {
  int n = 0;
  for (const auto& l : logs)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace lk::test
