// The end of a run: every task stops while what its frame touches on the way out still exists,
// tasks started by those frames stop too, and nothing the run registered is left behind for
// the process's exit handlers.
#include "launcherkit/Shutdown.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bootstrap/utils.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "platform/engine/Node.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "runtime/Task.h"
#include "support/LoopTest.h"
#include "support/ScopedLoader.h"
#include "support/IoLoop.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

// Runs `fn` when it is destroyed: put in a task's frame, it sees what the task's own objects
// see when the task is stopped.
struct OnDestroy {
  explicit OnDestroy(std::function<void()> f) : fn(std::move(f)) {}
  OnDestroy(const OnDestroy&) = delete;
  OnDestroy& operator=(const OnDestroy&) = delete;
  ~OnDestroy() { fn(); }
  std::function<void()> fn;
};

class ShutdownTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    mainLoopCallback(gUpdate);
  }
};

TEST_F(ShutdownTest, TasksStopWhileWhatTheyTouchStillExists) {
  test::ScopedLoader loader("probe.module", [](const std::string&) -> std::any { return 1; });
  modules().require("probe.module");
  env().set<int>("probe", std::make_shared<int>(7));
  auto scene = engine::Scene::create();
  host().director.runWithScene(scene);
  struct Seen {
    bool ran = false, global = false, module = false, scene = false;
  } seen;
  // A task of the package's pool waiting, as the translation patch does for 30 s.
  const auto look = [&seen, scene] {
    seen.ran = true;
    seen.global = env().get<int>("probe") != nullptr;
    seen.module = modules().isLoaded("probe.module");
    seen.scene = host().director.getRunningScene() == scene;
    userDefaults().setBoolForKey("written.on.the.way.out", true);
  };
  go([&]() -> Task<> {
    OnDestroy guard{look};
    co_await SleepSecs(30);
  });
  // And one of the shell's runner.
  Seen shellSeen;
  utils::go([&]() -> Task<> {
    OnDestroy guard{[&] {
      shellSeen.global = env().get<int>("probe") != nullptr;
      shellSeen.scene = host().director.getRunningScene() == scene;
    }};
    for (;;) co_await yield();
  });
  runFrames(3);
  ASSERT_EQ(gCoros_Count(), 1u);
  ASSERT_EQ(utils::shellTaskCount(), 1u);

  shutDownApp();
  EXPECT_TRUE(seen.ran) << "the task was never stopped";
  EXPECT_TRUE(seen.global) << "the globals went before the task";
  EXPECT_TRUE(seen.module) << "the module cache was cleared before the task";
  EXPECT_TRUE(seen.scene) << "the scene went before the task";
  EXPECT_TRUE(shellSeen.global && shellSeen.scene) << "the shell's task outlived what it touches";
  EXPECT_EQ(TaskState::liveCount(), 0u);
  EXPECT_FALSE(env().get<int>("probe")) << "the globals are dropped";
  EXPECT_FALSE(modules().isLoaded("probe.module"));
  // What the frame wrote on its way out is kept: the store was closed after it.
  EXPECT_TRUE(userDefaults().getBoolForKey("written.on.the.way.out", false));
}

Task<> waitForever(std::shared_ptr<OnDestroy>) {
  for (;;) co_await yield();
}

// What a task holds, which starts the next task when the task's frame goes (whether or not
// the task ever ran), alternating between the package's pool and the shell's runner.
std::shared_ptr<OnDestroy> link(int left) {
  return std::make_shared<OnDestroy>([left] {
    if (left == 0) return;
    auto next = link(left - 1);
    if (left % 2 == 0)
      go(waitForever, next);
    else
      utils::go([next] { return waitForever(next); });
  });
}

TEST_F(ShutdownTest, TasksStartedByStoppedTasksStopToo) {
  go(waitForever, link(4));
  runFrames(2);
  ASSERT_EQ(gCoros_Count(), 1u);

  shutDownApp();
  EXPECT_EQ(gCoros_Count(), 0u);
  EXPECT_EQ(utils::shellTaskCount(), 0u);
  EXPECT_EQ(TaskState::liveCount(), 0u) << "a task started on the way out survived the end";
}

// A scheduler entry, a per-frame function, a request filter and an HTTP request under way:
// each is dropped without being called again, and what it holds is released.
TEST_F(ShutdownTest, NothingTheRunRegisteredIsLeftOrCalledAgain) {
  test::TestHttpServer server;
  server.route("GET", "/hang", test::TestHttpServer::Reply{200, "late", "text/plain", {},
                                                         test::TestHttpServer::Mode::Hang});
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  int calls = 0;
  host().director.getScheduler().schedule([held, &calls](double) { ++calls; }, 0.5);
  gUpdates_Set("probe", [held, &calls] { ++calls; });
  utils::set_req_http_data([held, &calls](const std::string&, const utils::HttpSuccessFn&,
                                          const utils::HttpFailedFn&) { ++calls; });
  utils::shell_req_http_data(
      server.url("/hang"), [held, &calls](const std::string&) { ++calls; },
      [held, &calls] { ++calls; });
  ASSERT_TRUE(test::runUntilIo([&] { return server.hangingCount() == 1; }));
  calls = 0;
  held.reset();

  shutDownApp();
  server.releaseHung();
  runFrames(60);
  EXPECT_EQ(calls, 0) << "something of the run was called after its end";
  EXPECT_TRUE(watch.expired()) << "something of the run is still held";
  EXPECT_EQ(gUpdates_Count(), 0u);
  auto fn = utils::get_req_http_data();
  using Shell = void (*)(const std::string&, const utils::HttpSuccessFn&, const utils::HttpFailedFn&);
  ASSERT_NE(fn.target<Shell>(), nullptr) << "the shell's own request is back";
  EXPECT_EQ(*fn.target<Shell>(), &utils::shell_req_http_data);
}

}  // namespace
}  // namespace lk
