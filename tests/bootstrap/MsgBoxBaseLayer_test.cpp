// The start-up shell's message box: the shared box behaviour on the shell's layout, without
// the click sound, with scale factors taken once when its module loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/MsgBoxBaseLayer.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_sound.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "runtime/ModuleCache.h"
#include "runtime/Translate.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::bootstrap {
namespace {

class ShellMsgBoxTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    modules().drop(MsgBoxBaseLayer::kModule);
    modules().drop(GSound::kModule);
    mainLoopCallback(gUpdate);
    test::TempResources::addAssetsSearchPath();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
    GSound::registerModule();
    modules().require(GSound::kModule);
    driver = std::make_unique<engine::UiDriver>();
  }
  void TearDown() override {
    driver.reset();
    GSound::global()->shutdown();
    scene.reset();
    LoopTest::TearDown();
  }
  std::shared_ptr<engine::Scene> scene;
  std::unique_ptr<engine::UiDriver> driver;
};

TEST_F(ShellMsgBoxTest, AQuestionCallsItsButtonsCallbackWithoutASound) {
  std::vector<std::string> translated;
  setNodeTranslator([&](const engine::Node::Ptr& n) { translated.push_back(n->getName()); });
  struct Case {
    std::string press;
    std::string called;
  };
  for (const Case& c :
       std::vector<Case>{{"_lang_btn_confirm", "retry"}, {"_lang_btn_cancel", "quit"}}) {
    std::string called;
    auto box = MsgBoxBaseLayer::create();
    ASSERT_TRUE(box);
    box->ShowMsgBox(
        "获取导航信息失败, 是否重试？", [&] { called = "retry"; }, [&] { called = "quit"; });
    EXPECT_EQ(box->root()->getLocalZOrder(), 10000);
    EXPECT_FALSE(box->root()->getChild("bg/_lang_btn_ok")->isVisible());
    driver->seconds(0.25);
    auto button = box->root()->getChild("bg/" + c.press);
    driver->press(button);
    EXPECT_DOUBLE_EQ(button->getScale(), 0.95);
    driver->release();
    EXPECT_EQ(called, c.called);
    EXPECT_FALSE(box->root()) << "closed";
  }
  EXPECT_EQ(translated, (std::vector<std::string>{"MsgBoxBaseLayer", "MsgBoxBaseLayer"}));
  for (const auto& call : host().director.getAudioEngine().calls())
    EXPECT_NE(call.op, "play") << "the shell's buttons play no sound";
  setNodeTranslator({});
}

TEST_F(ShellMsgBoxTest, ScaleFactorsAreTakenWhenTheModuleLoads) {
  host().director.setVisibleSize({960, 720});
  auto first = MsgBoxBaseLayer::create();
  first->ShowMsgBox("first");
  driver->seconds(0.25);
  EXPECT_DOUBLE_EQ(first->bg()->getScale(), 0.75);
  EXPECT_DOUBLE_EQ(first->Panel()->getScale(), 1);
  host().director.setVisibleSize({1280, 720});
  auto second = MsgBoxBaseLayer::create();
  second->ShowMsgBox("second");
  driver->seconds(0.25);
  EXPECT_DOUBLE_EQ(second->bg()->getScale(), 0.75) << "still the scales of the module's load";
  EXPECT_EQ(second->bg()->getPosition(), (engine::Vec2{480, 360}));
  second->close();
  first->close();
  modules().drop(MsgBoxBaseLayer::kModule);
  auto third = MsgBoxBaseLayer::create();
  third->ShowMsgBox("third");
  driver->seconds(0.25);
  EXPECT_DOUBLE_EQ(third->bg()->getScale(), 1) << "a new load takes them again";
  third->close();
  runFrames(1);
}

TEST_F(ShellMsgBoxTest, WithoutItsLayoutThereIsNoBox) {
  fileUtils().setSearchPaths({});
  EXPECT_EQ(MsgBoxBaseLayer::create(), nullptr);
  EXPECT_TRUE(
      logged("LayoutLoader:createNode file not found:bootstrap/res/csb/MsgBoxBaseLayer.csb"));
  EXPECT_EQ(scene->getChildrenCount(), 0u);
}

}  // namespace
}  // namespace lk::bootstrap
