// The headless renderer's scene dump, and its render phase on the host loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/SkeletonAnimation.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/Text.h"
#include "platform/render/HeadlessRenderer.h"
#include "support/LoopTest.h"

namespace lk::render {
namespace {

using namespace lk::engine;

// Builds small scenes and compares the headless renderer's text dump of them with exact strings,
// then checks when the render phase on the host loop hands out a dump. The dump walks the running
// scene from the top, one line per node, indented by two spaces per level. The scene must
// therefore be given to the Director before a dump is taken.
class HeadlessRendererTest : public test::LoopTest {};

TEST_F(HeadlessRendererTest, DumpShowsKindsNamesTextsBarsAndHiddenNodes) {
  auto scene = Scene::create();
  host().director.runWithScene(scene);
  auto panel = Layout::create();
  panel->setName("panel");
  panel->setBackGroundColorType(Layout::BackGroundColorType::Solid);
  panel->setBackGroundColor({1, 1, 1});
  panel->setBackGroundColorOpacity(80);
  scene->addChild(panel);
  // The dump shows 45%: the fraction is cut off, not rounded.
  auto bar = LoadingBar::create("", 45.7);
  bar->setName("loading_bar");
  panel->addChild(bar);
  auto text = Text::create("45%");
  text->setName("percent");
  panel->addChild(text);
  auto ok = Button::create();
  ok->setName("_lang_btn_ok");
  ok->setTitleText("确定");
  ok->setEnabled(false);
  panel->addChild(ok);
  auto hidden = Node::create();
  hidden->setName("logo");
  hidden->setVisible(false);
  // The child of a hidden node is left out of the default dump, where logo appears alone with its
  // [hidden] mark.
  hidden->addChild(Text::create("inside"));
  scene->addChild(hidden);
  auto pwd = EditBox::create({100, 30});
  pwd->setName("password");
  pwd->setInputFlag(EditBox::InputFlag::Password);
  // Only stars may appear for a password field, eight of them for these eight characters.
  pwd->setText("secret12");
  scene->addChild(pwd);
  auto skel = SkeletonAnimation::createWithBinaryFile("w/a.skel", "w/a.atlas");
  skel->setAnimation(0, "loading", true);
  scene->addChild(skel);
  EXPECT_EQ(dumpRunningScene(),
            "Scene\n"
            "  Layout \"panel\" colour(1,1,1) opacity 80\n"
            "    LoadingBar \"loading_bar\" 45%\n"
            "    Text \"percent\" \"45%\"\n"
            "    Button \"_lang_btn_ok\" \"确定\" disabled\n"
            "  Node \"logo\" [hidden]\n"
            "  EditBox \"password\" ********\n"
            "  Skeleton w/a.skel track 0 \"loading\" loop\n");
  DumpOptions all;
  all.showHidden = true;
  // With showHidden the child appears at its normal depth: two levels below the scene, so four
  // spaces.
  EXPECT_NE(dumpRunningScene(all).find("    Text \"inside\""), std::string::npos);
}

TEST_F(HeadlessRendererTest, RenderPhaseGivesTheDumpWhenItChanges) {
  std::vector<std::string> dumps;
  // The callback refers to the local vector, so the renderer is taken off the loop at the end of
  // the test, before the vector goes away.
  HeadlessRenderer::install(host().loop, [&](const std::string& d) { dumps.push_back(d); });
  auto scene = Scene::create();
  host().director.runWithScene(scene);
  // Three frames over an unchanged scene give one dump, not three.
  runFrames(3);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0], "Scene\n");
  auto t = Text::create("a");
  scene->addChild(t);
  runFrames(2);
  t->setString("b");
  runFrames(1);
  // Six frames ran in all, but only the first frame, the added text and its new string changed the
  // dump.
  ASSERT_EQ(dumps.size(), 3u);
  EXPECT_EQ(dumps[2], "Scene\n  Text \"b\"\n");
  host().loop.setRenderer({});
}

}  // namespace
}  // namespace lk::render
