// The package task pool, the timers and the frame pump, frame by frame.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_updates.h"
#include "platform/Host.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

// Hooks gUpdate into the main loop, so runFrames drives the pool once per frame. Tests that need a
// single pass without the rest of a frame call goexec directly.
class PoolTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    mainLoopCallback(gUpdate);
  }
  std::vector<std::string> order;
};

// Frame 1 runs the body up to its first yield, frames 2 and 3 add a step each, and the third yield
// is still pending then. Only frame 4 leaves the loop and finishes the task, so three yields cost
// four resumes.
TEST_F(PoolTest, TaskStartsAtNextPassAndYieldsOncePerFrame) {
  int steps = 0;
  auto t = go([&]() -> Task<> {
    for (int i = 0; i < 3; ++i) {
      ++steps;
      co_await yield();
    }
  });
  EXPECT_EQ(steps, 0);
  runFrames(1);
  EXPECT_EQ(steps, 1);
  runFrames(2);
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(t->finished());
  runFrames(1);
  EXPECT_TRUE(t->finished());
}

// The pool walks its slots from the last to the first. With slots A, B, C the pass after A's end
// resumes C, then B, then finds A finished and moves C into slot 0 without running it twice. The
// slots are now C, B, so the next pass gives B, C.
TEST_F(PoolTest, PassResumesNewestFirstAndFillsFinishedSlotFromTheEnd) {
  bool stopA = false;
  auto body = [&](std::string name, bool* stop) -> Task<> {
    for (;;) {
      order.push_back(name);
      if (stop && *stop) co_return;
      co_await yield();
    }
  };
  go(body, std::string("A"), &stopA);
  go(body, std::string("B"), nullptr);
  go(body, std::string("C"), nullptr);
  goexec();
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
  stopA = true;
  order.clear();
  goexec();  // A finishes during this pass
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
  order.clear();
  goexec();  // C, B, then A's slot takes C without resuming it
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B"}));
  order.clear();
  goexec();
  EXPECT_EQ(order, (std::vector<std::string>{"B", "C"}));
  // B and C loop for ever, and their bodies refer to this test's locals, so the pool has to be
  // emptied before the test returns.
  gCoros_Reset();
}

// gorun runs its task at once up to the first yield, while go from inside a pass only queues. The
// second pass brings the queued task and the second half of the gorun task, hence 4 entries; their
// order is left open.
TEST_F(PoolTest, GoDuringPassWaitsGorunRunsAtOnce) {
  std::vector<std::string> seen;
  go([&]() {
    seen.push_back("outer");
    go([&]() { seen.push_back("inner-go"); });
    gorun([&]() -> Task<> {
      seen.push_back("inner-gorun-1");
      co_await yield();
      seen.push_back("inner-gorun-2");
    });
  });
  goexec();
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner-gorun-1"}));
  goexec();
  EXPECT_EQ(seen.size(), 4u);
  runFrames(2);
}

// One duration and the yields it must cost: the floor of secs * 60, and none for zero or negative
// input. For example 0.01 s is 0.6 frames and gives 0, while 0.05 s gives 3. The stream operator
// lets gtest print the case by its values.
struct SleepCase {
  double secs;
  int yields;
  friend std::ostream& operator<<(std::ostream& os, const SleepCase& c) {
    return os << c.secs << "s->" << c.yields;
  }
};
class SleepSecsTest : public test::LoopTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SleepSecsTest, YieldsFloorSecsTimesSixty) {
  int resumes = 0;
  bool done = false;
  auto t = go([&]() -> Task<> {
    co_await SleepSecs(GetParam().secs);
    done = true;
  });
  // The cap lies above the longest case, 30 s with 1801 resumes, and stops the loop if a sleep
  // never ends.
  while (!done && resumes < 5000) {
    goexec();
    ++resumes;
  }
  // The first resume starts the task; each yield costs one more.
  EXPECT_EQ(resumes - 1, GetParam().yields);
}

INSTANTIATE_TEST_SUITE_P(Table, SleepSecsTest,
                         ::testing::Values(SleepCase{0.01, 0}, SleepCase{0.05, 3},
                                           SleepCase{0.1, 6}, SleepCase{0.2, 12},
                                           SleepCase{0.3, 18}, SleepCase{0.4, 24},
                                           SleepCase{0.5, 30}, SleepCase{30, 1800}, SleepCase{0, 0},
                                           SleepCase{-1, 0}));

struct SleepFramesCase {
  double frames;
  int yields;
  friend std::ostream& operator<<(std::ostream& os, const SleepFramesCase& c) {
    return os << c.frames << "->" << c.yields;
  }
};
class SleepFramesTest : public test::LoopTest,
                        public ::testing::WithParamInterface<SleepFramesCase> {};

// Fractions are cut off, never rounded: 2.7 gives 2 and 0.9 gives 0. A count below 1 finishes
// within the first resume, so resumes - 1 is 0.
TEST_P(SleepFramesTest, YieldsTheWholePartOfTheCount) {
  int resumes = 0;
  bool done = false;
  go([&]() -> Task<> {
    co_await Sleep(GetParam().frames);
    done = true;
  });
  while (!done && resumes < 100) {
    goexec();
    ++resumes;
  }
  EXPECT_EQ(resumes - 1, GetParam().yields);
}

INSTANTIATE_TEST_SUITE_P(Table, SleepFramesTest,
                         ::testing::Values(SleepFramesCase{1, 1}, SleepFramesCase{2.7, 2},
                                           SleepFramesCase{0.9, 0}, SleepFramesCase{0, 0},
                                           SleepFramesCase{-3, 0}, SleepFramesCase{10, 10}));

// More frames than any counter holds: the sleep never ends by itself, and the task still
// goes when the pool is cleared.
TEST_F(PoolTest, SleepBeyondEveryCounterNeverEnds) {
  int done = 0;
  // C++ leaves the conversion of a double beyond an integer's range undefined, so neither value
  // may be turned into a frame counter directly.
  for (double frames : {std::numeric_limits<double>::infinity(), 1e300}) {
    go([&done, frames]() -> Task<> {
      co_await Sleep(frames);
      ++done;
    });
  }
  go([&done]() -> Task<> {
    co_await SleepSecs(std::numeric_limits<double>::infinity());
    ++done;
  });
  for (int i = 0; i < 1000; ++i) goexec();
  EXPECT_EQ(done, 0);
  // Clearing the pool destroys the three sleeping tasks while `done`, which they refer to, still
  // exists.
  gCoros_Reset();
}

TEST_F(PoolTest, SleepSecsByClockYieldsThreeTimesEvenWhenPastDeadline) {
  // The clock stands still and the deadline is already reached, so the three yields counted below
  // come from the function's minimum and not from waiting.
  clock_.setMsPerFrame(0);
  int resumes = 0;
  bool done = false;
  go([&]() -> Task<> {
    co_await SleepSecsByClock(0);
    done = true;
  });
  while (!done) {
    goexec();
    ++resumes;
  }
  EXPECT_EQ(resumes - 1, 3);
}

TEST_F(PoolTest, SleepSecsByClockFollowsTheSteadyClock) {
  bool done = false;
  go([&]() -> Task<> {
    co_await SleepSecsByClock(1.0);
    done = true;
  });
  int frames = 0;
  while (!done && frames < 1000) {
    runFrames(1);
    ++frames;
  }
  // 60 frames of 1/60 s reach the deadline; the task sees it in the frame after the
  // clock passed it, one frame for the start.
  EXPECT_GE(frames, 60);
  EXPECT_LE(frames, 62);
}

TEST_F(PoolTest, ErrorInTaskLogsThreeLinesAndEndsOnlyThatTask) {
  bool reported = false;
  // This handler must stay silent: a task's error goes to the log only. Errors of gUpdates
  // functions do reach it, as a later test shows.
  setTracebackHandler([&](const std::string&, const std::string&) { reported = true; });
  int other = 0;
  auto bad = go([]() -> Task<> {
    co_await yield();
    Raise("boom");
  });
  auto good = go([&]() -> Task<> {
    for (int i = 0; i < 3; ++i) {
      ++other;
      co_await yield();
    }
  });
  // The bad task raises in frame 2. The good one needs four frames to end, so two of its resumes
  // come after the failure.
  runFrames(4);
  EXPECT_TRUE(bad->finished());
  EXPECT_EQ(other, 3);
  ASSERT_EQ(countLogs("boom"), 1);
  EXPECT_EQ(countLogs("go trace:"), 1);
  EXPECT_FALSE(reported);
  // The handler refers to a local of this test and must be removed before that local is gone.
  setTracebackHandler({});
}

// An awaited task hands its result to the awaiting one, and an error raised after a yield still
// comes out at the co_await, where an ordinary try block catches it.
TEST_F(PoolTest, NestedTasksReturnValuesAndPropagateErrors) {
  auto inner = [](int x) -> Task<int> {
    co_await yield();
    if (x < 0) Raise("negative");
    co_return x * 2;
  };
  int got = 0;
  std::string caught;
  go([&]() -> Task<> {
    got = co_await inner(21);
    try {
      co_await inner(-1);
    } catch (const ScriptError& e) {
      caught = e.what();
    }
  });
  runFrames(4);
  EXPECT_EQ(got, 42);
  EXPECT_EQ(caught, "negative");
}

TEST_F(PoolTest, CancelDestroysTheChainAndItsLocals) {
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  // The pointer is moved into the coroutine's parameter, so the suspended frame holds the only
  // reference. When it expires while `t` is still held, cancel itself must have destroyed the
  // frame.
  auto t = go(
      [](std::shared_ptr<int> /*keep*/) -> Task<> {
        for (;;) co_await yield();
      },
      std::move(alive));
  runFrames(2);
  EXPECT_FALSE(watch.expired());
  t->cancel();
  EXPECT_TRUE(t->finished());
  EXPECT_TRUE(watch.expired());
}

TEST_F(PoolTest, UpdatesKeepFirstFunctionAndSurviveErrors) {
  int a = 0, b = 0, errors = 0;
  setTracebackHandler([&](const std::string&, const std::string&) { ++errors; });
  gUpdates_Set("k", [&] { ++a; });
  // A second function under a taken key is ignored with a warning, so b stays 0. A function that
  // raises stays registered and is called again: three frames give three errors.
  gUpdates_Set("k", [&] { ++b; });
  gUpdates_Set("bad", [] { Raise("every frame"); });
  runFrames(3);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(errors, 3);
  EXPECT_EQ(countLogs("warning: gUpdates_Set key = k exists."), 1);
  // Both functions would otherwise go on running in later frames, and "k" refers to a local
  // counter.
  gUpdates_Close("k");
  gUpdates_Close("bad");
  setTracebackHandler({});
}

TEST_F(PoolTest, ResumingARunningTaskFailsWithoutHarm) {
  // Declared before go so that the body can reach its own handle; it is assigned by the time the
  // first pass runs the body.
  TaskRef self;
  std::string err;
  self = go([&]() -> Task<> {
    // The task is running, not suspended, at this point. The call has to return false with a
    // message, and the body must then carry on to its normal end.
    EXPECT_FALSE(self->resume(&err));
    co_return;
  });
  runFrames(2);
  EXPECT_EQ(err, "cannot resume non-suspended coroutine");
  self.reset();
}

}  // namespace
}  // namespace lk
