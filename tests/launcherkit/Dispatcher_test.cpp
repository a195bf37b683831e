// The event bus: registration rules, dispatch order, errors, pause and replay.
#include "launcherkit/base/Dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/Env.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

// Exercises an event bus through its public calls: tests register listeners under a key, dispatch,
// and compare what ran. Listeners made by the fixture append to one shared `calls` list as
// "name:data", so a single vector comparison checks who ran, in which order and with which
// payload. An error raised inside a listener arrives in `handled`, through the traceback handler
// that is installed after the base set-up. Unless the bus is paused, listeners run inside Dispatch
// itself, so results are checked right after the call without running a frame. gtest builds a new
// fixture per test, so no records or calls carry over.
class DispatcherTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    setTracebackHandler(
        [this](const std::string& msg, const std::string&) { handled.push_back(msg); });
  }
  // A method that records "<name>:<data>" when called.
  Dispatcher::Method recorder(const std::string& name) {
    // Each call builds a new method object, so two recorders with the same name count as different
    // methods. Data that does not hold exactly a std::string, including empty data, is written as
    // "-": this is why payloads are wrapped as std::string("x"), since a bare literal would be
    // stored as a const char* and show up as "-".
    return Dispatcher::method([this, name](const Dispatcher::Owner&, const std::any& data) {
      const auto* s = std::any_cast<std::string>(&data);
      calls.push_back(name + ":" + (s ? *s : std::string("-")));
    });
  }
  // Owners are told apart by pointer, not by the 0 they hold, so each call yields a distinct
  // owner.
  static Dispatcher::Owner owner() { return std::make_shared<int>(0); }

  Dispatcher bus;
  std::vector<std::string> calls;
  std::vector<std::string> handled;
};

TEST_F(DispatcherTest, SameKeyMethodAndOwnerIsOneRecordAnotherKeyIsAnother) {
  auto m = recorder("m");
  auto self = owner();
  bus.Register("ev", m, self);
  bus.Register("ev", m, self);
  bus.Register("ev", m, self, true);  // also with `first`: the record keeps its place
  EXPECT_EQ(bus.listenerCount(), 1u);
  bus.Register("other", m, self);
  EXPECT_EQ(bus.listenerCount(), 2u);
  bus.Register("ev", m, owner());           // another owner
  bus.Register("ev", recorder("m"), self);  // another method object
  EXPECT_EQ(bus.listenerCount(), 4u);
  // Three of the four records are under "ev": (m, self), (m, new owner) and (second recorder,
  // self). The two repeated registrations added nothing, so "m:x" appears three times, not five.
  bus.Dispatch("ev", std::string("x"));
  EXPECT_EQ(calls, (std::vector<std::string>{"m:x", "m:x", "m:x"}));
}

TEST_F(DispatcherTest, FirstGoesToTheFrontNewerFirstBeforeOlderFirst) {
  bus.Register("ev", recorder("a"), owner());
  bus.Register("ev", recorder("b"), owner());
  bus.Register("ev", recorder("f1"), owner(), true);
  bus.Register("ev", recorder("f2"), owner(), true);
  // f1 made the order f1, a, b, and f2 then went in front of that: f2, f1, a, b.
  bus.Dispatch("ev");
  EXPECT_EQ(calls, (std::vector<std::string>{"f2:-", "f1:-", "a:-", "b:-"}));
}

TEST_F(DispatcherTest, OnlyFirstReachesTheFrontRecordOnly) {
  bus.Register("OnReceiveCustomerServiceMsg", recorder("a"), owner());
  bus.Register("OnReceiveCustomerServiceMsg", recorder("b"), owner());
  // The third argument is an empty reset callback and the fourth asks for the front record only.
  // Nobody registered with `first`, so the front is the oldest record, "a".
  bus.Dispatch("OnReceiveCustomerServiceMsg", std::string("hi"), {}, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:hi"}));
}

TEST_F(DispatcherTest, ResetRunsAfterEachListenerAlsoAfterAFailingOne) {
  bus.Register("ev", recorder("a"), owner());
  bus.Register("ev", Dispatcher::method([](const Dispatcher::Owner&, const std::any&) {
                 Raise("listener failed");
               }),
               owner());
  bus.Register("ev", recorder("c"), owner());
  bus.Dispatch("ev", std::string("d"), [&] { calls.push_back("reset"); });
  // The two neighbouring "reset" entries are the point: the second follows the failing listener,
  // which records nothing itself. The error goes to the handler and "c" still runs.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:d", "reset", "reset", "c:d", "reset"}));
  EXPECT_EQ(handled, (std::vector<std::string>{"listener failed"}));
}

TEST_F(DispatcherTest, NoMatchingRecordCallsNothingNotEvenReset) {
  bus.Register("ev", recorder("a"), owner());
  int resets = 0;
  // The bus does hold a record, just under another key. The reset belongs to each listener call,
  // not to the dispatch as a whole, so it stays at 0.
  bus.Dispatch("none", {}, [&] { ++resets; });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(resets, 0);
}

TEST_F(DispatcherTest, FailingResetEndsTheDispatchAtTheCaller) {
  bus.Register("ev", recorder("a"), owner());
  bus.Register("ev", recorder("b"), owner());
  // Unlike a listener's error, an error from the reset leaves Dispatch. It is raised after "a" has
  // run, so "b" is not reached and the traceback handler sees nothing.
  EXPECT_THROW(bus.Dispatch("ev", {}, [] { Raise("reset failed"); }), ScriptError);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:-"}));
  EXPECT_TRUE(handled.empty());
}

TEST_F(DispatcherTest, SnapshotCallsRemovedListenersAndSkipsAddedOnes) {
  auto selfB = owner();
  auto late = recorder("late");
  // This listener changes the registrations while its own dispatch is under way. The first
  // dispatch works from the records present at its start, so "b" is still called after its removal
  // and "late" has to wait.
  bus.Register("ev", Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) {
                 calls.push_back("a");
                 bus.Remove(selfB);
                 bus.Register("ev", late, owner());
               }),
               owner());
  bus.Register("ev", recorder("b"), selfB);
  bus.Dispatch("ev");
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b:-"}));
  calls.clear();
  bus.Dispatch("ev");
  // The second dispatch starts with "a" and one "late" record. Running "a" adds another "late"
  // under a new owner, but that one again misses the current dispatch, so the last call comes from
  // the first.
  EXPECT_EQ(calls.back(), "late:-");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "b:-"), 0);
}

TEST_F(DispatcherTest, ObjectKeysMatchByIdentityStringKeysByValue) {
  auto settings = std::make_shared<std::string>("SettingData");
  auto lookalike = std::make_shared<std::string>("SettingData");
  bus.Register(settings, recorder("obj"), owner());
  bus.Register("SettingData", recorder("str"), owner());
  // Equal text is not enough for an object key: this pointer differs from `settings`, and it does
  // not match the plain string key "SettingData" either.
  bus.Dispatch(lookalike);
  EXPECT_TRUE(calls.empty());
  bus.Dispatch(settings, std::string("1"));
  // Joining the key at run time gives it storage of its own, so a match can only come from
  // comparing the text.
  bus.Dispatch(std::string("Setting") + "Data", std::string("2"));
  EXPECT_EQ(calls, (std::vector<std::string>{"obj:1", "str:2"}));
}

TEST_F(DispatcherTest, ListenerGetsItsOwnerOrNothing) {
  auto self = owner();
  std::vector<bool> gotOwner;
  auto m = Dispatcher::method(
      [&](const Dispatcher::Owner& o, const std::any&) { gotOwner.push_back(o == self); });
  bus.Register("ev", m, self);
  bus.Register("ev", Dispatcher::method([&](const Dispatcher::Owner& o, const std::any&) {
                 gotOwner.push_back(o == nullptr);
               }));
  // A registration without an owner is accepted but logs a warning. The count is 1 because the
  // registration with `self` logs none.
  EXPECT_EQ(countLogs("Warning: Subscription flag not set '_self'"), 1);
  bus.Dispatch("ev");
  EXPECT_EQ(gotOwner, (std::vector<bool>{true, true}));
}

TEST_F(DispatcherTest, RemoveTakesEveryRecordOfTheOwnerAndNothingWithoutOne) {
  auto self = owner();
  bus.Register("a", recorder("a"), self);
  bus.Register("b", recorder("b"), self);
  bus.Register("a", recorder("anon"));
  bus.Register("a", recorder("keep"), owner());
  // A null owner does not mean "the records without an owner": "anon" stays, and so do the other
  // three.
  bus.Remove(nullptr);
  EXPECT_EQ(bus.listenerCount(), 4u);
  // No key is given, so the records under both "a" and "b" go, taking the count from 4 to 2.
  bus.Remove(self);
  EXPECT_EQ(bus.listenerCount(), 2u);
  bus.Dispatch("a");
  bus.Dispatch("b");
  EXPECT_EQ(calls, (std::vector<std::string>{"anon:-", "keep:-"}));
}

struct BadRegistration {
  const char* name;
  EventKey key;
  bool withMethod;
  // gtest uses this operator to print the parameter, so a failure shows the row's name instead of
  // raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const BadRegistration& c) {
    return os << c.name;
  }
};

class DispatcherRefusal : public DispatcherTest,
                          public ::testing::WithParamInterface<BadRegistration> {};

TEST_P(DispatcherRefusal, RaisesAtTheCallerAndTellsTheLobbyLogger) {
  std::vector<std::string> lobbyLog;
  env().set("Log", std::make_shared<LobbyLog>(
                       LobbyLog{[&](const std::string& s) { lobbyLog.push_back(s); }}));
  const auto& c = GetParam();
  EXPECT_THROW(bus.Register(c.key, c.withMethod ? recorder("m") : nullptr, owner()), ScriptError);
  EXPECT_EQ(bus.listenerCount(), 0u);
  ASSERT_EQ(lobbyLog.size(), 1u);
  // rfind with position 0 can only match at the start, which makes this a prefix test; the trace
  // that follows is not compared. The spelling "invliad" is part of the compared text, so changing
  // it here alone breaks the test.
  EXPECT_EQ(lobbyLog[0].rfind("invliad param,traceback = stack traceback:", 0), 0u);
}

// The last argument turns each row's name into the test's suffix. gtest accepts only letters,
// digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Table, DispatcherRefusal,
                         ::testing::Values(BadRegistration{"emptyText", EventKey(""), true},
                                           BadRegistration{"absentKey", EventKey(), true},
                                           BadRegistration{"nullObject",
                                                           EventKey(std::shared_ptr<int>()), true},
                                           BadRegistration{"noMethod", EventKey("ev"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, RefusalWithoutALobbyLoggerStillRaises) {
  EXPECT_THROW(bus.Register("", recorder("m"), owner()), ScriptError);
  EXPECT_EQ(bus.listenerCount(), 0u);
}

TEST_F(DispatcherTest, PausedEventsAreReplayedInOrderWithoutOnlyFirst) {
  bus.Register("x", recorder("x1"), owner());
  bus.Register("x", recorder("x2"), owner());
  bus.Register("y", recorder("y"), owner());
  bus.Pause();
  bus.Pause();  // not counted
  int resets = 0;
  // Only-first is asked for here but does not survive the queue: on replay both x1 and x2 receive
  // "1".
  bus.Dispatch("x", std::string("1"), {}, true);
  bus.Dispatch("y", std::string("2"), [&] { ++resets; });
  bus.Dispatch("x", std::string("3"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(bus.cachedCount(), 3u);
  // One Resume ends both pauses and replays the queue. The reset was kept with "y" and runs once,
  // for its single listener.
  bus.Resume();
  EXPECT_FALSE(bus.paused());
  EXPECT_EQ(bus.cachedCount(), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"x1:1", "x2:1", "y:2", "x1:3", "x2:3"}));
  EXPECT_EQ(resets, 1);
}

TEST_F(DispatcherTest, ListenerThatPausesDuringReplayQueuesTheRestForTheNextResume) {
  bool pauseOnce = true;
  bus.Register("a", Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) {
                 calls.push_back("a");
                 if (pauseOnce) {
                   pauseOnce = false;
                   bus.Pause();
                   bus.Dispatch("c", std::string("meanwhile"));
                 }
               }),
               owner());
  bus.Register("b", recorder("b"), owner());
  bus.Register("c", recorder("c"), owner());
  bus.Pause();
  bus.Dispatch("a");
  bus.Dispatch("b", std::string("1"));
  bus.Dispatch("b", std::string("2"));
  bus.Resume();
  EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(bus.paused());
  // Replaying "a" paused the bus again and dispatched "c". The three queued events are therefore
  // "c" and the two "b" events that had not been replayed; "a" is not queued again.
  EXPECT_EQ(bus.cachedCount(), 3u);
  bus.Resume();
  // "c" comes before the older "b" events: what was left of the interrupted replay went behind the
  // event queued during it.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c:meanwhile", "b:1", "b:2"}));
  EXPECT_EQ(bus.cachedCount(), 0u);
}

TEST_F(DispatcherTest, PauseByAListenerTakesEffectAtTheNextDispatch) {
  bus.Register("ev", Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) {
                 calls.push_back("pauser");
                 bus.Pause();
               }),
               owner());
  bus.Register("ev", recorder("after"), owner());
  bus.Dispatch("ev");
  // The pause does not cut off a dispatch already running, so "after" is still called. The next
  // Dispatch is the first to be queued.
  EXPECT_EQ(calls, (std::vector<std::string>{"pauser", "after:-"}));
  bus.Dispatch("ev", std::string("queued"));
  EXPECT_EQ(bus.cachedCount(), 1u);
}

TEST_F(DispatcherTest, FailingResetDuringReplayKeepsTheEventsNotReplayed) {
  bus.Register("ev", recorder("l"), owner());
  bus.Pause();
  bus.Dispatch("ev", std::string("1"), [] { Raise("reset failed"); });
  bus.Dispatch("ev", std::string("2"));
  EXPECT_THROW(bus.Resume(), ScriptError);
  EXPECT_EQ(calls, (std::vector<std::string>{"l:1"}));
  // Event "1" had left the queue before its reset failed, so only "2" remains. The next Resume
  // delivers "2" without repeating "l:1".
  EXPECT_EQ(bus.cachedCount(), 1u);
  bus.Resume();
  EXPECT_EQ(calls, (std::vector<std::string>{"l:1", "l:2"}));
}

TEST_F(DispatcherTest, NestedDispatchRunsToItsEndBeforeTheOuterGoesOn) {
  bus.Register("outer", Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) {
                 calls.push_back("outer1");
                 // An inner dispatch is not put off until the outer one is done: "inner" is
                 // recorded between the two outer listeners.
                 bus.Dispatch("inner");
               }),
               owner());
  bus.Register("outer", recorder("outer2"), owner());
  bus.Register("inner", recorder("inner"), owner());
  bus.Dispatch("outer");
  EXPECT_EQ(calls, (std::vector<std::string>{"outer1", "inner:-", "outer2:-"}));
}

}  // namespace
}  // namespace lk
