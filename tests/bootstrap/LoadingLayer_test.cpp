// The start-up shell's loading screen: set-up on entering, the bar's rate rules (moved or set
// at once), the percent text, the packaging switches, and layouts that lack nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bootstrap/LoadingLayer.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/Scheduler.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/HeadlessRenderer.h"
#include "runtime/Env.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::bootstrap {
namespace {

class LoadingLayerTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    test::TempResources::addAssetsSearchPath();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
  }
  void TearDown() override {
    layer.reset();
    scene.reset();
    LoopTest::TearDown();
  }
  void show() {
    layer = LoadingLayer::create();
    ASSERT_TRUE(layer);
    scene->addChild(layer);
    layer->showLoading(true);
  }
  void setBuildConfig(const nlohmann::json& j) {
    env().set("BuildConfig", std::make_shared<nlohmann::json>(j));
  }
  double percent() const { return layer->loadingBar()->getPercent(); }
  std::shared_ptr<engine::Scene> scene;
  std::shared_ptr<LoadingLayer> layer;
  test::TempResources res;
};

TEST_F(LoadingLayerTest, EnteringSetsItUpAndScalesItToTheScreen) {
  host().director.setVisibleSize({1280, 1024});
  layer = LoadingLayer::create();
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->loadingBar()) << "fields are taken on entering the stage";
  layer->setRate(0.5);  // before entering: nothing to move, nothing fails
  scene->addChild(layer);
  ASSERT_TRUE(layer->loadingBar());
  EXPECT_FALSE(layer->loadingBar()->isVisible());
  EXPECT_FALSE(layer->percent()->isVisible());
  EXPECT_FALSE(layer->barBg()->isVisible());
  EXPECT_DOUBLE_EQ(percent(), 0);
  auto bg = layer->getChildByName("bg");
  auto panel = layer->getChildByName("panel");
  EXPECT_DOUBLE_EQ(bg->getScale(), 1024.0 / 720);
  EXPECT_DOUBLE_EQ(panel->getScale(), 1);
  EXPECT_EQ(panel->getPosition(), (engine::Vec2{640, 512}));
  layer->showLoading();
  EXPECT_TRUE(layer->barBg()->isVisible());
  layer->setTips("正在获取导航信息...");
  EXPECT_EQ(layer->tips()->getString(), "正在获取导航信息...");
}

TEST_F(LoadingLayerTest, RateIsClampedAndFlooredAndTheBarMovesThereIn0Point3Seconds) {
  show();
  struct Case {
    double rate;
    double percent;
  };
  const std::vector<Case> cases = {{-0.2, 0}, {1.7, 100}, {0.456, 45}, {0.999, 99}, {0, 0}};
  for (const auto& c : cases) {
    layer->setRate(c.rate);
    runFrames(18);  // 0.3 s
    EXPECT_DOUBLE_EQ(percent(), c.percent) << c.rate;
    runFrames(1);
    EXPECT_EQ(layer->percent()->getString(), std::to_string(static_cast<int>(c.percent)) + "%");
  }
}

// An update flow sets the rate at every poll (each 0.05 s), often the same one many times.
TEST_F(LoadingLayerTest, TheSameRateSetAtEveryPollIsReached) {
  show();
  for (double rate : {0.6, 1.0}) {
    for (int poll = 0; poll < 10; ++poll) {  // 0.5 s of polls
      layer->setRate(rate);
      runFrames(3);
    }
    EXPECT_DOUBLE_EQ(percent(), rate * 100) << "while the polls go on";
    EXPECT_EQ(layer->percent()->getString(), std::to_string(static_cast<int>(rate * 100)) + "%");
  }
}

// A strip that hides puts its bar back at once: no move down is left running to be seen when
// it is shown again, and the next rate, the same as before or not, moves on from there.
TEST_F(LoadingLayerTest, ARateSetAtOnceStopsTheMoveAndTheNextRateMovesFromThere) {
  show();
  layer->setRate(1.0);
  runFrames(6);  // a third of the way
  ASSERT_GT(percent(), 10);
  layer->setRateAtOnce(0);
  EXPECT_DOUBLE_EQ(percent(), 0);
  runFrames(30);
  EXPECT_DOUBLE_EQ(percent(), 0) << "the move was stopped";
  layer->setRate(1.0);
  runFrames(18);
  EXPECT_DOUBLE_EQ(percent(), 100);
  for (auto [rate, expected] : {std::pair{0.456, 45.0}, {1.7, 100.0}, {-1.0, 0.0}}) {
    layer->setRateAtOnce(rate);
    EXPECT_DOUBLE_EQ(percent(), expected) << rate;
  }
}

// A task resumed after a sleep runs in the scheduler phase, after this frame's per-frame update
// has written the percent text. Whatever such a task does to the bar, each frame is drawn with
// a percent text that names the bar it draws.
TEST_F(LoadingLayerTest, EveryDrawnFrameShowsThePercentOfTheBarItDraws) {
  show();
  int frame = 0;
  std::vector<std::string> disagreements;
  host().loop.addRenderer([&] {
    ++frame;
    const std::string bar = std::to_string(static_cast<int>(std::floor(percent()))) + "%";
    const std::string text = layer->percent()->getString();
    if (text != bar)
      disagreements.push_back("frame " + std::to_string(frame) + ": bar " + bar + ", text " + text);
  });
  auto& scheduler = host().director.getScheduler();
  auto lateInAFrame = [&scheduler](std::function<void()> fn) {
    auto id = std::make_shared<engine::Scheduler::EntryId>(0);
    *id = scheduler.schedule(
        [&scheduler, id, fn](double) {
          scheduler.unschedule(*id);
          fn();
        },
        0);
  };
  struct Case {
    const char* what;
    double before;     // the rate the bar has reached first
    int framesBefore;  // frames of the move to it that run first
    std::function<void()> late;
    double after;  // where the bar ends
  };
  const std::vector<Case> cases = {
      {"full, emptied at once", 1.0, 30, [&] { layer->setRateAtOnce(0); }, 0},
      {"empty, filled at once", 0.0, 30, [&] { layer->setRateAtOnce(1.0); }, 100},
      {"set at once to a part", 0.3, 30, [&] { layer->setRateAtOnce(0.456); }, 45},
      {"emptied at once in the middle of a move", 1.0, 6, [&] { layer->setRateAtOnce(0); }, 0},
      {"a move started late", 0.2, 30, [&] { layer->setRate(0.9); }, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    layer->setRate(c.before);
    runFrames(c.framesBefore);
    lateInAFrame(c.late);
    runFrames(30);
    EXPECT_DOUBLE_EQ(percent(), c.after) << "the late change was made";
  }
  EXPECT_GE(frame, 200);
  EXPECT_TRUE(disagreements.empty()) << testing::PrintToString(disagreements);
}

TEST_F(LoadingLayerTest, ALaterRateWinsAndThePercentTextFollowsTheBarInWholeNumbers) {
  show();
  layer->setRate(0.5);
  runFrames(6);  // 0.1 s
  layer->setRate(0.8);
  std::vector<std::string> texts;
  for (int i = 0; i < 24; ++i) {
    runFrames(1);
    texts.push_back(layer->percent()->getString());
    // The text shows the bar as it was when this frame's update ran: a whole number.
    EXPECT_EQ(texts.back(), std::to_string(static_cast<int>(std::floor(percent()))) + "%");
  }
  EXPECT_DOUBLE_EQ(percent(), 80);
  EXPECT_EQ(texts.back(), "80%");
  layer->setErrorString("网络错误");
  EXPECT_EQ(layer->percent()->getString(), "网络错误");
  runFrames(1);
  EXPECT_EQ(layer->percent()->getString(), "80%") << "the next frame's percent replaces it";
  layer->removeFromParent();
  layer->loadingBar()->setPercent(10);
  runFrames(1);
  EXPECT_EQ(layer->percent()->getString(), "80%") << "off the stage the update has ended";
}

TEST_F(LoadingLayerTest, LogoAndBackgroundFollowThePackagingConfiguration) {
  res.write("bootstrap/res/custom/logo.png", "png");
  res.write("custom/bg.png", "png");
  struct Case {
    std::string what;
    nlohmann::json config;
    bool logoVisible;
    std::string bgEndsWith;
  };
  const std::vector<Case> cases = {
      {"nothing set", nlohmann::json::object(), true, "bootstrap/res/loading/bg.png"},
      {"logo hidden", {{"ShowLoadingLogo", false}}, false, "bootstrap/res/loading/bg.png"},
      {"only false hides", {{"ShowLoadingLogo", 0}}, true, "bootstrap/res/loading/bg.png"},
      {"custom background", {{"CustomLoginBg", "custom/bg.png"}}, true, "custom/bg.png"},
      {"background that does not resolve",
       {{"CustomLoginBg", "custom/none.png"}},
       true,
       "bootstrap/res/loading/bg.png"},
  };
  for (const auto& c : cases) {
    setBuildConfig(c.config);
    show();
    auto logo = std::dynamic_pointer_cast<engine::ImageView>(layer->findChild("logo"));
    auto bg = std::dynamic_pointer_cast<engine::ImageView>(layer->findChild("bg"));
    EXPECT_EQ(logo->isVisible(), c.logoVisible) << c.what;
    EXPECT_NE(logo->getFullPath().find("bootstrap/res/custom/logo.png"), std::string::npos)
        << c.what << ": the custom logo is loaded, and hidden with the switch";
    const std::string bgPath = bg->getFullPath();
    EXPECT_EQ(bgPath.substr(bgPath.size() - c.bgEndsWith.size()), c.bgEndsWith) << c.what;
    layer->removeFromParent();
  }
}

TEST_F(LoadingLayerTest, ALayoutWithoutTipsWorksAndOneWithoutTheBarIsLogged) {
  fileUtils().setSearchPaths({});
  res.write(LoadingLayer::kLayout, R"({"layout": 1, "root": {"kind": "Layer", "children": [
    {"kind": "Layout", "name": "panel", "children": [
      {"kind": "Text", "name": "percent"}, {"kind": "LoadingBar", "name": "loading_bar"},
      {"kind": "ImageView", "name": "bar_fg"}]}]}})");
  show();
  layer->setTips("ignored");
  layer->setRate(1);
  runFrames(19);
  EXPECT_EQ(layer->percent()->getString(), "100%");
  layer->removeFromParent();

  res.write(LoadingLayer::kLayout, R"({"layout": 1, "root": {"kind": "Layer", "children": [
    {"kind": "Layout", "name": "panel"}]}})");
  show();
  EXPECT_TRUE(logged("LoadingLayer: bootstrap/res/csb/Download.csb lacks"));
  layer->setRate(1);
  layer->showLoading(true);
  runFrames(2);
  EXPECT_FALSE(layer->loadingBar());
  layer->removeFromParent();

  res.remove(LoadingLayer::kLayout);
  EXPECT_EQ(LoadingLayer::create(), nullptr);
  EXPECT_TRUE(logged("LayoutLoader:createNode file not found:bootstrap/res/csb/Download.csb"));
}

TEST_F(LoadingLayerTest, TheDemonstrationStepsThroughItsRatesAndRemovesItself) {
  LoadingLayer::Test();
  ASSERT_EQ(scene->getChildrenCount(), 1u);
  auto demo = std::dynamic_pointer_cast<LoadingLayer>(scene->getChildren()[0]);
  EXPECT_TRUE(demo->loadingBar()->isVisible());
  // Rates -0.8, -0.55, ..., 1.45 every 0.5 s: the bar rests at each one's percent in turn.
  std::vector<double> rests;
  double last = -1;
  int same = 0, frames = 0;
  while (demo->getParent() && frames < 600) {
    runFrames(1);
    ++frames;
    const double p = demo->loadingBar()->getPercent();
    same = p == last ? same + 1 : 0;
    last = p;
    if (same == 5 && (rests.empty() || rests.back() != p)) rests.push_back(p);
  }
  EXPECT_EQ(rests, (std::vector<double>{0, 20, 45, 70, 95, 100}));
  EXPECT_GE(frames, 10 * 30);
  EXPECT_LE(frames, 11 * 31 + 1) << "the screen goes after its last rate";
  EXPECT_FALSE(demo->getParent());
  EXPECT_EQ(host().director.getScheduler().size(), 0u);
}

}  // namespace
}  // namespace lk::bootstrap
