// The frame pump's order and the keyed per-frame functions, frame by frame.
#include "launcherkit/FramePump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

// Steps the frame pump and checks what a frame runs, in which order, and how keyed per-frame
// functions behave when they are added, closed or fail. Set-up makes gUpdate the main loop's
// callback, so runFrames drives the network hooks, the keyed functions and the coroutine pool
// together. Functions and tasks capture test locals by reference, so tests close their keys and
// let looping tasks finish before returning.
class FramePumpTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    mainLoopCallback(gUpdate);
  }
  void TearDown() override {
    // The hooks a test sets capture this fixture, so they are cleared before it is destroyed.
    setNetPump({});
    LoopTest::TearDown();
  }
  std::vector<std::string> order;
};

TEST_F(FramePumpTest, OneFrameRunsNetworkDispatchUpdatesPoolNetworkInThatOrder) {
  setNetPump({[&] { order.push_back("net"); }, [&] { order.push_back("dispatch"); }});
  gUpdates_Set("u", [&] { order.push_back("updates"); });
  bool stop = false;
  go([&]() -> Task<> {
    while (!stop) {
      order.push_back("pool");
      co_await yield();
    }
  });
  runFrames(2);
  // "net" stands at both ends because the pump calls the first network hook twice per frame.
  const std::vector<std::string> frame = {"net", "dispatch", "updates", "pool", "net"};
  std::vector<std::string> two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  EXPECT_EQ(order, two);
  stop = true;
  gUpdates_Close("u");
  // The task reads `stop` only when resumed, so it needs this extra frame to leave its loop while
  // the local still exists.
  runFrames(1);
}

TEST_F(FramePumpTest, RunsWithoutANetworkClient) {
  int frames = 0;
  go([&]() -> Task<> {
    co_await SleepSecs(0.1);
    frames = static_cast<int>(clock_.frame());
  });
  runFrames(10);
  EXPECT_EQ(frames, 7);  // started in frame 1, six yields
}

TEST_F(FramePumpTest, FunctionRemovedDuringThePassIsNotCalledAddedOneWaits) {
  std::vector<std::string> calls;
  // The map's order is by key: "a" runs before "b" and "c".
  gUpdates_Set("a", [&] {
    calls.push_back("a");
    gUpdates_Close("b");
    gUpdates_Set("c", [&] { calls.push_back("c"); });
  });
  gUpdates_Set("b", [&] { calls.push_back("b"); });
  // "a" closes "b" and adds "c" before either key's turn, yet this pass calls neither.
  gUpdates_Exec();
  EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
  calls.clear();
  gUpdates_Exec();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
  // The first pass adds "c" as new; the second sets it again while it exists, which gives the
  // single warning.
  EXPECT_EQ(countLogs("warning: gUpdates_Set key = c exists."), 1);
  gUpdates_Close("a");
  gUpdates_Close("c");
}

TEST_F(FramePumpTest, FunctionThatClosesItselfIsCalledOnce) {
  int n = 0;
  gUpdates_Set("once", [&] {
    ++n;
    gUpdates_Close("once");
  });
  runFrames(3);
  EXPECT_EQ(n, 1);
}

TEST_F(FramePumpTest, FailingPerFrameFunctionIsHandledEveryFrameAndOthersRun) {
  int handled = 0, good = 0;
  setTracebackHandler([&](const std::string& msg, const std::string&) {
    EXPECT_EQ(msg, "per-frame failure");
    ++handled;
  });
  gUpdates_Set("bad", [] { Raise("per-frame failure"); });
  gUpdates_Set("good", [&] { ++good; });
  bool stop = false;
  int poolSteps = 0;
  go([&]() -> Task<> {
    while (!stop) {
      ++poolSteps;
      co_await yield();
    }
  });
  runFrames(5);
  EXPECT_EQ(handled, 5);
  // "bad" sorts before "good", so a count of 5 shows that the pass continues after the failure.
  EXPECT_EQ(good, 5);
  EXPECT_EQ(poolSteps, 5);
  EXPECT_EQ(gUpdates_Count(), 2u);  // the failing function stays registered
  stop = true;
  gUpdates_Close("bad");
  gUpdates_Close("good");
  runFrames(1);
}

}  // namespace
}  // namespace lk
