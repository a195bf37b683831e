// The shell's task runner, tick by tick on the virtual clock.
#include "bootstrap/utils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

class ShellRunnerTest : public test::LoopTest {
 protected:
  // Counts the ticks of the shell entry by a task that never ends until told to.
  std::vector<std::string> order;
};

TEST_F(ShellRunnerTest, TaskStartsAtTheFirstTickNotAtGo) {
  int steps = 0;
  bool stop = false;
  utils::go([&]() -> Task<> {
    while (!stop) {
      ++steps;
      co_await yield();
    }
  });
  EXPECT_EQ(steps, 0);
  EXPECT_TRUE(utils::hasShellScheduler());
  EXPECT_EQ(host().director.getScheduler().size(), 1u);
  // The entry's first update only starts its count; it fires from the next frame on.
  runFrames(1);
  EXPECT_EQ(steps, 0);
  runFrames(1);
  EXPECT_EQ(steps, 1);
  runFrames(5);
  EXPECT_EQ(steps, 6);
  stop = true;
  runFrames(3);
  EXPECT_FALSE(utils::hasShellScheduler());
}

struct TickCase {
  double msPerFrame;
  int frames;
  int ticks;  // resumes of a task that yields forever, counting its start
  friend std::ostream& operator<<(std::ostream& os, const TickCase& c) {
    return os << c.msPerFrame << "ms*" << c.frames << "->" << c.ticks;
  }
};

class ShellTickRate : public test::LoopTest, public ::testing::WithParamInterface<TickCase> {};

// The entry fires when 0.01 s have passed since it last fired, at most once a frame.
TEST_P(ShellTickRate, TicksFollowTheTenMillisecondInterval) {
  clock_.setMsPerFrame(GetParam().msPerFrame);
  int resumes = 0;
  bool stop = false;
  utils::go([&]() -> Task<> {
    while (!stop) {
      ++resumes;
      co_await yield();
    }
  });
  runFrames(GetParam().frames);
  EXPECT_EQ(resumes, GetParam().ticks);
  stop = true;
  runUntil([] { return !utils::hasShellScheduler(); }, 200);
}

INSTANTIATE_TEST_SUITE_P(Table, ShellTickRate,
                         ::testing::Values(TickCase{1000.0 / 60.0, 61, 60},  // every frame
                                           TickCase{10, 11, 10},             // exactly due
                                           TickCase{4, 31, 10},    // every third frame (12 ms)
                                           TickCase{5, 21, 10},    // every other frame
                                           TickCase{100, 4, 3}));  // once a frame, not more

TEST_F(ShellRunnerTest, PassResumesNewestFirstAndKeepsOrderOnRemoval) {
  bool stopA = false, stopAll = false;
  auto body = [&](std::string name, bool* stop) {
    return [&, name, stop]() -> Task<> {
      for (;;) {
        order.push_back(name);
        if (*stop) co_return;
        co_await yield();
      }
    };
  };
  utils::go(body("A", &stopA));
  utils::go(body("B", &stopAll));
  utils::go(body("C", &stopAll));
  utils::on_tick();
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
  stopA = true;
  order.clear();
  utils::on_tick();  // A finishes during this pass
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
  order.clear();
  utils::on_tick();  // A is removed; the others close up in order
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(utils::shellTaskCount(), 2u);
  order.clear();
  utils::on_tick();
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B"}));
  stopAll = true;
  utils::on_tick();
  utils::on_tick();
  EXPECT_EQ(countLogs("co is empty, kill scheduler"), 1);
}

TEST_F(ShellRunnerTest, EntryStopsOneTickAfterTheLastTaskAndComesBackWithGo) {
  int ran = 0;
  utils::go([&] { ++ran; });
  runFrames(2);  // start the entry's count, then the tick that runs the task
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(utils::shellTaskCount(), 1u);  // finished, removed at the next tick
  EXPECT_TRUE(utils::hasShellScheduler());
  EXPECT_EQ(countLogs("co is empty, kill scheduler"), 0);
  runFrames(1);
  EXPECT_EQ(utils::shellTaskCount(), 0u);
  EXPECT_FALSE(utils::hasShellScheduler());
  EXPECT_EQ(host().director.getScheduler().size(), 0u);
  EXPECT_EQ(countLogs("co is empty, kill scheduler"), 1);
  runFrames(3);
  EXPECT_EQ(countLogs("co is empty, kill scheduler"), 1);

  utils::go([&] { ++ran; });
  EXPECT_TRUE(utils::hasShellScheduler());
  runFrames(3);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(utils::hasShellScheduler());
  EXPECT_EQ(countLogs("co is empty, kill scheduler"), 2);
}

TEST_F(ShellRunnerTest, GoDuringATickWaitsForTheNextTick) {
  std::vector<std::string> seen;
  utils::go([&] {
    seen.push_back("outer");
    utils::go([&] { seen.push_back("inner"); });
  });
  utils::on_tick();
  EXPECT_EQ(seen, (std::vector<std::string>{"outer"}));
  utils::on_tick();
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
  utils::on_tick();
  EXPECT_FALSE(utils::hasShellScheduler());
}

TEST_F(ShellRunnerTest, ErrorGoesToTheGlobalHandlerAndEndsOnlyThatTask) {
  std::vector<std::string> handled;
  setTracebackHandler([&](const std::string& msg, const std::string& trace) {
    handled.push_back(msg);
    EXPECT_NE(trace.find("stack traceback:"), std::string::npos);
  });
  int other = 0;
  bool stop = false;
  utils::go([]() -> Task<> {
    co_await yield();
    Raise("shell boom");
  });
  utils::go([&]() -> Task<> {
    while (!stop) {
      ++other;
      co_await yield();
    }
  });
  runFrames(4);  // one frame to start the entry, then three ticks
  EXPECT_EQ(handled, (std::vector<std::string>{"shell boom"}));
  EXPECT_EQ(other, 3);
  EXPECT_EQ(utils::shellTaskCount(), 1u);
  EXPECT_EQ(countLogs("go trace:"), 0);  // the pool's handler is not involved
  stop = true;
  runFrames(2);
  EXPECT_FALSE(utils::hasShellScheduler());
}

TEST_F(ShellRunnerTest, ResumingARunningShellTaskIsLoggedAndHarmless) {
  TaskRef self;
  std::string err;
  self = utils::go([&] { EXPECT_FALSE(self->resume(&err)); });
  utils::on_tick();
  EXPECT_EQ(err, "cannot resume non-suspended coroutine");
  utils::on_tick();
  self.reset();
  EXPECT_FALSE(utils::hasShellScheduler());
}

}  // namespace
}  // namespace lk
