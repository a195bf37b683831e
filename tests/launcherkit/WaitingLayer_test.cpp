// The counted waiting overlay: touch swallowing from the first moment, the 0.5 s reveal, the
// count of open waits, and its place above message boxes.
#include <gtest/gtest.h>

#include <string>

#include "KitFixture.h"
#include "launcherkit/msg/WaitingLayer.h"
#include "platform/engine/ui/Button.h"
#include "runtime/Translate.h"

namespace lk {
namespace {

using engine::Button;

// Puts a tappable button named target under the overlay, so a test can tell a swallowed touch from
// one that gets through: taps rises only when nothing above the button takes the touch. Tests
// drive the overlay through tools() and look at it through overlay().
class WaitingTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    target = Button::create();
    target->setName("target");
    target->setContentSize({200, 80});
    target->setPosition(640, 360);
    Tools_Base::AddClickEvent(target, [this] { ++taps; });
    scene->addChild(target);
  }
  void TearDown() override {
    target.reset();
    KitTest::TearDown();
  }
  // Locks the weak reference the kit keeps. A test that stores the result keeps the object alive,
  // so it can still be inspected after it has left the scene.
  std::shared_ptr<WaitingLayer> overlay() const { return tools()->waiting_layer.lock(); }
  // No overlay counts as not revealed.
  bool revealed() const {
    auto o = overlay();
    return o && o->animation()->isVisible();
  }
  std::shared_ptr<Button> target;
  int taps = 0;
};

TEST_F(WaitingTest, OpenWaitsAreCountedAndTheLastCloseRemovesTheOverlay) {
  auto t = tools();
  t->ShowWaiting();
  auto first = overlay();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getParent(), scene);
  t->ShowWaiting();
  EXPECT_EQ(overlay(), first) << "one overlay for every open wait";
  EXPECT_EQ(t->waiting_cnt, 2);
  t->HideWaiting();
  EXPECT_EQ(t->waiting_cnt, 1);
  EXPECT_EQ(first->getParent(), scene) << "one wait is still open";
  t->HideWaiting();
  EXPECT_EQ(t->waiting_cnt, 0);
  EXPECT_FALSE(first->getParent());
  // `first` still owns the overlay here, so the weak reference can't have expired by itself; it is
  // empty because HideWaiting cleared it.
  EXPECT_FALSE(overlay());
  // If this close took the count to -1, the next ShowWaiting would only bring it back to 0.
  t->HideWaiting();
  EXPECT_EQ(t->waiting_cnt, 0) << "a close without an open wait changes nothing";
  runFrames(1);
  // Only the target button is left in the scene.
  EXPECT_EQ(scene->getChildrenCount(), 1u);
}

TEST_F(WaitingTest, TouchesAreSwallowedAtOnceAndTheAnimationWaitsHalfASecond) {
  tools()->ShowWaiting();
  EXPECT_EQ(overlay()->getLocalZOrder(), WaitingLayer::kZOrder);
  driver->tap("target");
  EXPECT_EQ(taps, 0) << "blocked from the first moment";
  // 2 frames have run (the tap); the reveal comes with the frame 500 ms after the show.
  int frames = 2;
  // At 1/60 s a frame, 500 ms is 30 frames. The tap used 2, so this loop runs 28 times; the bound
  // of 60 ends it if the reveal never comes.
  while (!revealed() && frames < 60) {
    EXPECT_EQ(overlay()->dimPanel()->getBackGroundColorOpacity(), 0);
    EXPECT_FALSE(overlay()->text()->isVisible());
    runFrames(1);
    ++frames;
  }
  EXPECT_EQ(frames, 30);
  auto o = overlay();
  EXPECT_EQ(o->dimPanel()->getBackGroundColorOpacity(), 80);
  EXPECT_TRUE(o->text()->isVisible());
  EXPECT_TRUE(o->textCopy()->isVisible());
  // The revealed overlay has to block just as the invisible one did.
  driver->tap("target");
  EXPECT_EQ(taps, 0);
  tools()->HideWaiting();
  driver->tap("target");
  EXPECT_EQ(taps, 1) << "touches pass again once the wait ends";
}

TEST_F(WaitingTest, AShortWaitBlocksButNeverShowsAnything) {
  tools()->ShowWaiting();
  // Held on purpose: the checks after HideWaiting need the overlay object itself.
  auto o = overlay();
  bool everShown = false;
  for (int i = 0; i < 18; ++i) {  // 0.3 s
    driver->frames(1);
    everShown = everShown || o->animation()->isVisible();
  }
  tools()->HideWaiting();
  // 18 + 60 frames go well past the reveal at frame 30, so a reveal still scheduled would show up
  // on `o`.
  runFrames(60);
  EXPECT_FALSE(everShown);
  EXPECT_FALSE(o->animation()->isVisible()) << "the pending reveal went with the overlay";
  EXPECT_EQ(o->dimPanel()->getBackGroundColorOpacity(), 0);
}

TEST_F(WaitingTest, TheRevealedOverlayHasItsPartsWhereTheyBelong) {
  // The translator is looked up by the Chinese source text; every other string comes back
  // unchanged.
  setTranslator([](std::string_view s) {
    return s == "连接中，请稍后" ? std::string("Connecting, please wait") : std::string(s);
  });
  // The size is set before the kit is loaded, so the centre expected below is (800, 360).
  host().director.setVisibleSize({1600, 720});
  loadKit();
  tools()->ShowWaiting();
  driver->seconds(2);
  auto o = overlay();
  const double cx = 800, cy = 360, s = tools()->ScaleMin;
  auto anim = o->animation();
  EXPECT_EQ(anim->getSkeletonFile(), "waitting/texiao_loading.skel");
  EXPECT_EQ(anim->getAtlasFile(), "waitting/texiao_loading.atlas");
  EXPECT_TRUE(anim->isBinary());
  EXPECT_FALSE(anim->isOpacityModifyRGB());
  ASSERT_TRUE(anim->getCurrent(0));
  EXPECT_EQ(*anim->getCurrent(0), (engine::TrackEntry{0, "loading", true}));
  EXPECT_EQ(anim->getPosition(), (engine::Vec2{cx, cy + 120}));
  EXPECT_DOUBLE_EQ(anim->getScale(), s);
  EXPECT_EQ(o->text()->getPosition(), (engine::Vec2{cx, cy + 60}));
  EXPECT_EQ(o->text()->getTextColor(), (engine::Color3B{0, 0, 0}));
  // The white copy sits 2 to the right of and 2 below the black text: (802, 418) against (800,
  // 420).
  EXPECT_EQ(o->textCopy()->getPosition(), (engine::Vec2{cx + 2, cy + 58}));
  EXPECT_EQ(o->textCopy()->getTextColor(), (engine::Color3B{255, 255, 255}));
  EXPECT_EQ(o->text()->getString(), "Connecting, please wait");
  EXPECT_DOUBLE_EQ(o->text()->getSystemFontSize(), 40);
  // The dim panel lies above the animation and the texts, the white text above the black.
  const auto& kids = o->getChildren();
  // Child order decides what is drawn on top here, so the last child covers the others.
  EXPECT_EQ(kids.back(), o->dimPanel());
  EXPECT_LT(std::find(kids.begin(), kids.end(), o->text()),
            std::find(kids.begin(), kids.end(), o->textCopy()));
  EXPECT_EQ(o->dimPanel()->getContentSize(), (engine::Size{1600, 720}));
  EXPECT_NE(dump().find("Layout \"dim\" colour(1,1,1) opacity 80"), std::string::npos) << dump();
  tools()->HideWaiting();
  // The translator outlives the test body, so it is taken out again for the tests that follow.
  setTranslator({});
}

TEST_F(WaitingTest, AMessageBoxShownDuringAWaitTakesNoTouchUntilTheWaitEnds) {
  int confirmed = 0;
  tools()->ShowWaiting();
  // The box is opened after the overlay, yet it must come to lie beneath it. Order of opening
  // alone would put the box on top.
  tools()->ShowMsgBox("during the wait", [&] { ++confirmed; });
  driver->seconds(0.5);
  driver->tap("_lang_btn_ok");
  EXPECT_EQ(confirmed, 0);
  EXPECT_TRUE(scene->findChild("_lang_btn_ok")) << "the box is still there";
  tools()->HideWaiting();
  // The same tap now confirms, which shows the wait only held the touch back and left the box
  // working.
  driver->tap("_lang_btn_ok");
  EXPECT_EQ(confirmed, 1);
}

}  // namespace
}  // namespace lk
