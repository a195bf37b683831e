// Timed actions, frame by frame on the virtual clock (60 frames per second).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Action.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/LoadingBar.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Runs timed actions on a live scene and compares scale, percent, callback counts and the action
// manager's size with values worked out from frame counts. The fixture puts one node on a running
// scene; tests attach actions to it or to nodes of their own, then step the virtual clock with
// runFrames. Six frames make 100 ms and 60 make one second, which is where the frame numbers in
// the tests come from.
class ActionTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    scene = Scene::create();
    host().director.runWithScene(scene);
    node = Node::create();
    scene->addChild(node);
  }
  // Both references are dropped before the base class tears down, so the fixture itself keeps no
  // scene or node alive past that point.
  void TearDown() override {
    scene.reset();
    node.reset();
    LoopTest::TearDown();
  }
  // Counts actions across the whole manager, not just those of one node.
  size_t running() { return host().director.getActionManager().size(); }
  std::shared_ptr<Scene> scene;
  Node::Ptr node;
};

TEST_F(ActionTest, ScaleToMovesLinearlyFrameByFrameAndEnds) {
  node->setScale(0);
  node->runAction(ScaleTo::create(0.15, 1.5));
  // Nothing moves until the next frame's scheduler phase.
  EXPECT_DOUBLE_EQ(node->getScale(), 0);
  struct Step {
    int frame;
    double scale;
  };
  // Frames are 16.67 ms; the action sees whole milliseconds of the steady clock.
  const std::vector<Step> steps = {{1, 1.5 * 16 / 150}, {3, 1.5 * 50 / 150}, {9, 1.5}};
  // runFrames takes a number of frames to add, while the steps hold absolute frames, so 1, 3 and 9
  // become runs of 1, 2 and 6.
  int at = 0;
  for (const auto& s : steps) {
    runFrames(s.frame - at);
    at = s.frame;
    EXPECT_NEAR(node->getScale(), s.scale, 1e-9) << "frame " << s.frame;
  }
  EXPECT_EQ(running(), 0u);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SequenceRunsPartsInTurnAndCallFuncFiresOnce) {
  std::vector<std::string> seen;
  node->setScale(1);
  node->runAction(Sequence::create({
      DelayTime::create(0.1),
      CallFunc::create([&] { seen.push_back("after delay"); }),
      ScaleTo::create(0.1, 2),
      CallFunc::create([&] { seen.push_back("scaled " + std::to_string(node->getScale())); }),
  }));
  runFrames(5);  // 83 ms
  EXPECT_TRUE(seen.empty());
  EXPECT_DOUBLE_EQ(node->getScale(), 1);
  runFrames(1);  // 100 ms: the delay ends, the call fires, the scale starts at 1
  EXPECT_EQ(seen, (std::vector<std::string>{"after delay"}));
  runFrames(6);  // 200 ms
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_DOUBLE_EQ(node->getScale(), 2);
  // Ten frames past the end would show either call firing a second time.
  runFrames(10);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ActionTest, EaseBackOutOvershootsAndSettles) {
  node->setScale(0.01);
  node->runAction(EaseBackOut::create(ScaleTo::create(0.5, 1)));
  double peak = 0;
  // 30 frames are the whole 0.5 s, so the last sample must be the end value itself.
  for (int i = 0; i < 30; ++i) {
    runFrames(1);
    peak = std::max(peak, node->getScale());
  }
  EXPECT_GT(peak, 1.05);
  EXPECT_DOUBLE_EQ(node->getScale(), 1);
  EXPECT_NEAR(EaseBackOut::curve(0), 0, 1e-12);
  EXPECT_NEAR(EaseBackOut::curve(1), 1, 1e-12);
}

TEST_F(ActionTest, RepeatAndRepeatForeverRestartTheInnerAction) {
  int calls = 0;
  node->runAction(Repeat::create(
      Sequence::create({DelayTime::create(0.1), CallFunc::create([&] { ++calls; })}), 3));
  // Three rounds of 0.1 s need 18 frames; the other 42 would expose a fourth round.
  runFrames(60);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(running(), 0u);

  int ticks = 0;
  auto forever = node->runAction(RepeatForever::create(
      Sequence::create({DelayTime::create(0.25), CallFunc::create([&] { ++ticks; })})));
  // Rounds of 0.25 s end at frames 15, 30, 45 and 60. If each restart lost one frame, they would
  // end at 16, 32, 48 and 64, and only 3 ticks would be seen.
  runFrames(60);
  EXPECT_EQ(ticks, 4);
  node->stopAction(forever);
  runFrames(60);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(running(), 0u);
}

TEST_F(ActionTest, OverlappingProgressActionsLeaveTheLastOnesEnd) {
  auto bar = LoadingBar::create();
  scene->addChild(bar);
  bar->runAction(ProgressTo::create(0.3, 50));
  runFrames(6);  // 0.1 s
  bar->runAction(ProgressTo::create(0.3, 80));
  std::vector<double> seen;
  // The first action is due to end at frame 18 (seen[11]) and the second at frame 24 (seen[17]),
  // so the 30 samples cover both ends.
  for (int i = 0; i < 30; ++i) {
    runFrames(1);
    seen.push_back(bar->getPercent());
  }
  // The later action is stepped after the earlier one each frame, so the bar follows it
  // alone: it never jumps back when the earlier one reaches its 50.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
  EXPECT_DOUBLE_EQ(bar->getPercent(), 80);
  EXPECT_EQ(bar->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, TimeStandsStillOffStageAndActionsGoWithTheirNode) {
  auto n = Node::create();
  n->runAction(ScaleTo::create(0.1, 3));  // not running yet
  runFrames(30);
  EXPECT_DOUBLE_EQ(n->getScale(), 1);
  scene->addChild(n);
  runFrames(6);
  EXPECT_DOUBLE_EQ(n->getScale(), 3);

  auto gone = Node::create();
  scene->addChild(gone);
  gone->runAction(ScaleTo::create(1, 2));
  // The action on n has finished by now, so the one counted here belongs to gone.
  EXPECT_EQ(running(), 1u);
  gone->removeFromParent();  // with cleanup: its actions stop
  EXPECT_EQ(running(), 0u);
}

TEST_F(ActionTest, AnErrorInsideACallFuncIsLoggedAndEndsOnlyThatAction) {
  int other = 0;
  node->runAction(CallFunc::create([] { Raise("boom in action"); }));
  // This delay ends at frame 3 of the 5, so its call counts only if the manager keeps stepping
  // other actions after the raise.
  node->runAction(Sequence::create({DelayTime::create(0.05), CallFunc::create([&] { ++other; })}));
  runFrames(5);
  EXPECT_TRUE(logged("boom in action"));
  EXPECT_EQ(other, 1);
  EXPECT_EQ(running(), 0u);
}

}  // namespace
}  // namespace lk::engine
