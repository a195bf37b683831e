// UI states: one open state per group, switches in tasks, errors reported.
#include "launcherkit/base/g_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Host.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

using Journal = std::vector<std::string>;

// A state that writes what happens to it into a shared journal. `openFrames` and
// `closeFrames` make Open and Close yield that many times; `failOpen`/`failClose` raise.
class Popup : public UIState {
 public:
  // The journal is held by reference, so it must outlive the popup and any task still running its
  // Open or Close.
  Popup(std::string name, std::string group, Journal& journal)
      : UIState(std::move(name), std::move(group)), journal_(journal) {}

  // The entry is written before the first yield, so a caller that starts the switch outside a
  // frame can read it at once. It ends with whether the state's name was already recorded at that
  // moment: opening B with "arg" in place of A gives "B.Open(arg,A) recorded". An argument that is
  // absent or not a string leaves its place empty, and no replaced state gives "-".
  Task<> Open(std::any arg, Ref replaced) override {
    std::string text = stateName + ".Open(";
    if (auto s = std::any_cast<std::string>(&arg)) text += *s;
    text += ",";
    text += replaced ? replaced->stateName : std::string("-");
    text += ")";
    text += gStates_Exists(stateName) ? " recorded" : " unrecorded";
    journal_.push_back(text);
    for (int i = 0; i < openFrames; ++i) co_await yield();
    // Raised after the yields and before the "opened" entry, so a failed Open leaves only its
    // first entry in the journal.
    if (failOpen) Raise(stateName + " open failed");
    journal_.push_back(stateName + ".opened");
  }
  // Works like Open: the first entry comes before any yield, and "closed" is missing when the
  // close fails.
  Task<> Close() override {
    journal_.push_back(stateName + ".Close" +
                       (gStates_Exists(stateName) ? " recorded" : " unrecorded"));
    for (int i = 0; i < closeFrames; ++i) co_await yield();
    if (failClose) Raise(stateName + " close failed");
    journal_.push_back(stateName + ".closed");
  }

  int openFrames = 0;
  int closeFrames = 0;
  bool failOpen = false;
  bool failClose = false;

 private:
  Journal& journal_;
};

class StatesTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // Pool tasks advance only when gUpdate is called, so without this hook a task would stay at
    // its first yield however many frames run.
    mainLoopCallback(gUpdate);
    // Collects the messages of reported errors in order, so tests can compare them with what the
    // popups raised.
    setTracebackHandler(
        [this](const std::string& msg, const std::string&) { handled.push_back(msg); });
  }
  std::shared_ptr<Popup> popup(const std::string& name, const std::string& group) {
    return std::make_shared<Popup>(name, group, journal);
  }
  // Runs a switch inside a pool task and the frames it needs.
  void inTask(std::function<Task<>()> body) {
    // Set only after the whole body has finished, so a switch that yields is waited for, up to 100
    // frames. A failed ASSERT leaves this helper only; the calling test goes on.
    bool done = false;
    go([&done, body]() -> Task<> {
      co_await body();
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, 100)) << "switch did not finish";
  }
  Journal journal;
  std::vector<std::string> handled;
};

TEST_F(StatesTest, OpeningAStateClosesTheOneOpenInItsGroupFirst) {
  auto a = popup("A", "G");
  auto b = popup("B", "G");
  inTask([&]() -> Task<> { co_await gStates_Set(a); });
  inTask([&]() -> Task<> { co_await gStates_Set(b, std::string("arg")); });
  // A is closed completely before B's Open begins, and B still receives A as the state it
  // replaced.
  EXPECT_EQ(journal, (Journal{"A.Open(,-) recorded", "A.opened", "A.Close recorded", "A.closed",
                              "B.Open(arg,A) recorded", "B.opened"}));
  EXPECT_EQ(gStates_OpenIn("G"), b);
  EXPECT_FALSE(gStates_Exists("A"));
  EXPECT_EQ(gStates_GetState("B"), b);
  EXPECT_EQ(gStates_Count(), 1u);
}

TEST_F(StatesTest, SettingTheOpenStateAgainReopensItWithItselfAsReplaced) {
  auto a = popup("A", "G");
  inTask([&]() -> Task<> {
    co_await gStates_Set(a);
    co_await gStates_Set(a);
  });
  // The open state gets no shortcut: it is closed like any other and then opened again, with
  // itself in the replaced place.
  EXPECT_EQ(journal, (Journal{"A.Open(,-) recorded", "A.opened", "A.Close recorded", "A.closed",
                              "A.Open(,A) recorded", "A.opened"}));
  EXPECT_EQ(gStates_OpenIn("G"), a);
}

TEST_F(StatesTest, StatesOfOtherGroupsAreLeftAlone) {
  auto pwd = popup("PasswordLoginLayer", "PasswordLoginLayer");
  auto reg = popup("RegisterLayer", "RegisterLayer");
  inTask([&]() -> Task<> {
    co_await gStates_Set(pwd);
    co_await gStates_Set(reg);
  });
  EXPECT_TRUE(gStates_Exists("PasswordLoginLayer"));
  EXPECT_TRUE(gStates_Exists("RegisterLayer"));
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "PasswordLoginLayer.Close recorded"), 0);
}

TEST_F(StatesTest, SetAsyncRunsToTheFirstYieldAtOnceAndTheRestInThePool) {
  auto a = popup("A", "G");
  // With two yields, the call itself runs to the first, frame 1 resumes and reaches the second,
  // and frame 2 resumes and writes "A.opened". The pool's count is read after one more frame.
  a->openFrames = 2;
  gStates_SetAsync(a, std::string("x"));
  EXPECT_EQ(journal, (Journal{"A.Open(x,-) recorded"}));
  EXPECT_EQ(gCoros_Count(), 1u);
  runFrames(1);
  EXPECT_EQ(journal.size(), 1u);
  runFrames(1);
  EXPECT_EQ(journal.back(), "A.opened");
  runFrames(1);
  EXPECT_EQ(gCoros_Count(), 0u);
}

TEST_F(StatesTest, SetAsyncThatNeverYieldsFinishesBeforeItReturns) {
  auto a = popup("A", "G");
  gStates_SetAsync(a);
  // No frame has run, so both entries were written inside the call.
  EXPECT_EQ(journal, (Journal{"A.Open(,-) recorded", "A.opened"}));
  EXPECT_TRUE(gStates_Exists("A"));
}

TEST_F(StatesTest, CloseAsyncRemovesThePopupOneFrameLater) {
  auto a = popup("A", "G");
  gStates_SetAsync(a);
  journal.clear();
  gStates_CloseAsync(a);
  // Unlike SetAsync, CloseAsync does not run its first step in the call: nothing is written and
  // the state stays recorded until the next frame.
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(gStates_Exists("A"));
  runFrames(1);
  EXPECT_EQ(journal, (Journal{"A.Close recorded", "A.closed"}));
  EXPECT_FALSE(gStates_Exists("A"));
  EXPECT_EQ(gStates_Count(), 0u);
}

TEST_F(StatesTest, CloseClosesWhateverIsOpenInTheGroup) {
  auto a = popup("A", "G");
  auto b = popup("B", "G");
  gStates_SetAsync(a);
  journal.clear();
  gStates_CloseAsync(b);  // b is not open; a is, in b's group
  runFrames(1);
  EXPECT_EQ(journal, (Journal{"A.Close recorded", "A.closed"}));
  EXPECT_EQ(gStates_Count(), 0u);
}

TEST_F(StatesTest, ClosingAGroupWithNothingOpenOnlyForgetsIt) {
  // A group with no open state is not an error: nothing is reported and no empty entry is left
  // behind.
  inTask([&]() -> Task<> { co_await gStates_CloseByGroupName("empty"); });
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(gStates_Count(), 0u);
}

// One row of the table. The name becomes the test's suffix and is also what a failure message
// prints.
struct FailCase {
  const char* name;
  bool failOpen;
  bool failClose;
  friend std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.name; }
};

class StatesFailure : public StatesTest, public ::testing::WithParamInterface<FailCase> {};

// An error in Open or Close is reported and the switch completes its bookkeeping.
TEST_P(StatesFailure, ErrorIsReportedAndBookkeepingCompletes) {
  auto a = popup("A", "G");
  auto b = popup("B", "G");
  a->failClose = GetParam().failClose;
  a->failOpen = GetParam().failOpen;
  gStates_SetAsync(a);
  EXPECT_EQ(gStates_OpenIn("G"), a);  // stays recorded when Open failed
  // This switch closes A first. When that Close raises, the error is reported and B opens all the
  // same.
  gStates_SetAsync(b);
  EXPECT_EQ(gStates_OpenIn("G"), b);
  EXPECT_EQ(journal.back(), "B.opened");
  gStates_CloseAsync(b);
  // Set after CloseAsync and still in time, because B's Close does not run before the next frame.
  b->failClose = GetParam().failClose;
  runFrames(1);
  EXPECT_EQ(gStates_Count(), 0u);  // forgotten also after a failed Close
  // Errors are expected in the order of the steps: A's Open, A's Close, B's Close. The "both" case
  // therefore gives all three; B's Open never fails.
  std::vector<std::string> expected;
  if (GetParam().failOpen) expected.push_back("A open failed");
  if (GetParam().failClose) expected.push_back("A close failed");
  if (GetParam().failClose) expected.push_back("B close failed");
  EXPECT_EQ(handled, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, StatesFailure,
                         ::testing::Values(FailCase{"open", true, false},
                                           FailCase{"close", false, true},
                                           FailCase{"both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatesTest, SwitchesOfOneGroupInterleaveAtTheirYields) {
  auto a = popup("A", "G");
  auto b = popup("B", "G");
  auto c = popup("C", "G");
  // B's switch yields in A's Close during the call, in frame 1 and in frame 2, and passes it in
  // frame 3. C's switch starts after frame 1 and so passes it in frame 4.
  a->closeFrames = 3;
  gStates_SetAsync(a);
  gStates_SetAsync(b);  // waits in A's Close
  // The group's record moves to the new state only after the old one's Close has ended, which is
  // why C's switch can still find A.
  EXPECT_EQ(gStates_OpenIn("G"), a);
  runFrames(1);
  gStates_SetAsync(c);  // finds A still recorded and closes it too
  ASSERT_TRUE(runUntil([&] { return gCoros_Count() == 0; }, 20));
  // Both switches closed A, which each found at its first step; B opened in frame 3, and C,
  // one frame behind, then recorded itself over B with A as the state it replaced.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "A.Close recorded"), 2);
  EXPECT_NE(std::find(journal.begin(), journal.end(), "B.Open(,A) recorded"), journal.end());
  EXPECT_EQ(journal.back(), "C.opened");
  EXPECT_EQ(journal[journal.size() - 2], "C.Open(,A) recorded");
  EXPECT_EQ(gStates_OpenIn("G"), c);
  // The record holds one state per group, so C overwrote B, and B's Close was not needed for the
  // count to stay at one.
  EXPECT_EQ(gStates_Count(), 1u);
}

TEST_F(StatesTest, WaitAppearAndWaitDisappearFollowTheRecord) {
  auto a = popup("A", "G");
  // -1 means not reached yet. The waiter writes the frame in which it got past each wait.
  int appearedAt = -1, goneAt = -1;
  go([&]() -> Task<> {
    co_await gStates_WaitAppear(a);
    appearedAt = static_cast<int>(clock_.frame());
    co_await gStates_WaitDisappear(a);
    goneAt = static_cast<int>(clock_.frame());
  });
  runFrames(3);
  EXPECT_EQ(appearedAt, -1);
  gStates_SetAsync(a);
  runFrames(1);
  // The state was recorded between frames 3 and 4, and the waiter notices when it is next resumed,
  // in frame 4.
  EXPECT_EQ(appearedAt, 4);
  gStates_CloseAsync(a);
  // More frames than needed, so the check rests on the frame noted by the waiter and not on how
  // long the test ran.
  runFrames(3);
  // The close task is newer than the waiter, so the pass of frame 5 closes first.
  EXPECT_EQ(goneAt, 5);
}

}  // namespace
}  // namespace lk
