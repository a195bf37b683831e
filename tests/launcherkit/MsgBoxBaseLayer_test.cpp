// The package's message box through Tools_Base.ShowMsgBox: buttons by callbacks, the grow
// animation frame by frame, stacking, a callback that raises, and bad layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitFixture.h"
#include "launcherkit/msg/MsgBoxBaseLayer.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Traceback.h"

namespace lk {
namespace {

using engine::Node;

class MsgBoxTest : public test::KitTest {
 protected:
  // The boxes on the scene, bottom first.
  std::vector<Node::Ptr> boxes() const {
    std::vector<Node::Ptr> out;
    for (const auto& c : scene->getChildren())
      if (c->getName() == "MsgBoxBaseLayer") out.push_back(c);
    return out;
  }
  static bool shown(const Node::Ptr& box, const std::string& button) {
    return box->getChild("bg/" + button)->isVisible();
  }
};

// Two buttons appear only when both callbacks are given. Otherwise there is a single OK, which
// runs the confirm callback if there is one; a cancel callback given alone is never called.
TEST_F(MsgBoxTest, ButtonsFollowTheCallbacksGiven) {
  struct Case {
    std::string what;
    bool confirm, cancel;
    std::vector<std::string> visible;
    std::string press;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"no callback", false, false, {"_lang_btn_ok"}, "_lang_btn_ok", {}},
      {"confirm only", true, false, {"_lang_btn_ok"}, "_lang_btn_ok", {"confirm"}},
      {"cancel only: OK just closes", false, true, {"_lang_btn_ok"}, "_lang_btn_ok", {}},
      {"both, confirm",
       true,
       true,
       {"_lang_btn_confirm", "_lang_btn_cancel"},
       "_lang_btn_confirm",
       {"confirm"}},
      {"both, cancel",
       true,
       true,
       {"_lang_btn_confirm", "_lang_btn_cancel"},
       "_lang_btn_cancel",
       {"cancel"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    // Left empty, these stand for a callback that was not given.
    std::function<void()> confirm, cancel;
    bool onSceneDuringCallback = false;
    // Looks at the scene from inside the callback: one box still there means the callback ran
    // before the close.
    auto note = [&](const std::string& what) {
      calls.push_back(what);
      onSceneDuringCallback = boxes().size() == 1;
    };
    if (c.confirm) confirm = [&] { note("confirm"); };
    if (c.cancel) cancel = [&] { note("cancel"); };
    tools()->ShowMsgBox("message: " + c.what, confirm, cancel);
    auto all = boxes();
    ASSERT_EQ(all.size(), 1u) << c.what;
    auto box = all[0];
    EXPECT_EQ(box->getLocalZOrder(), 10000);
    EXPECT_EQ(box->getChildAs<engine::Text>("bg/text")->getString(), "message: " + c.what);
    for (const char* b : {"_lang_btn_ok", "_lang_btn_confirm", "_lang_btn_cancel"}) {
      const bool want = std::find(c.visible.begin(), c.visible.end(), b) != c.visible.end();
      EXPECT_EQ(shown(box, b), want) << c.what << " " << b;
    }
    driver->seconds(0.25);
    // Forgets earlier sounds, so that the count below belongs to this tap alone.
    audio().clearCalls();
    ASSERT_TRUE(driver->tap(c.press));
    EXPECT_EQ(calls, c.calls) << c.what;
    if (!calls.empty()) {
      EXPECT_TRUE(onSceneDuringCallback) << c.what << ": the callback runs before the close";
    }
    EXPECT_TRUE(boxes().empty()) << c.what;
    EXPECT_EQ(clicksPlayed(), 1) << "the package's buttons play the click";
    // Both box and all hold the closed box, so they have to let go before the weak pointer can
    // show whether anything else still keeps it.
    std::weak_ptr<Node> weak = box;
    box.reset();
    all.clear();
    runFrames(1);
    EXPECT_TRUE(weak.expired()) << c.what << ": a closed box goes away";
  }
}

TEST_F(MsgBoxTest, TheDialogGrowsTo1Point1TimesItsScaleAndSettlesAt0Point2Seconds) {
  // The kit is loaded again after the size changes, so that its scales are those of the new size.
  host().director.setVisibleSize({960, 720});
  loadKit();
  const double s = tools()->ScaleMin;  // 0.75
  tools()->ShowMsgBox("grow");
  auto bg = boxes()[0]->getChildByName("bg");
  EXPECT_DOUBLE_EQ(bg->getScale(), 0);
  EXPECT_DOUBLE_EQ(boxes()[0]->getChildByName("Panel")->getScale(), tools()->ScaleMax);
  // The middle of the 960 by 720 screen.
  EXPECT_EQ(bg->getPosition(), (engine::Vec2{480, 360}));
  // Frame k is k * 16.67 ms after the show; the action reads whole milliseconds.
  std::vector<double> seen;
  // Fourteen frames reach 233 ms, past the end of the animation, so the last values also show that
  // the scale stays put.
  for (int k = 1; k <= 14; ++k) {
    runFrames(1);
    seen.push_back(bg->getScale());
  }
  for (int k = 1; k <= 8; ++k) {
    // Frame 1 reads 16 ms and frame 8 reads 133. With s at 0.75 the peak is 0.825, so frame 8
    // should show 0.825 * 133 / 150, about 0.7315.
    const double ms = std::floor(k * 1000.0 / 60.0);
    EXPECT_NEAR(seen[static_cast<size_t>(k - 1)], 1.1 * s * ms / 150.0, 1e-9) << "frame " << k;
    if (k > 1) {
      EXPECT_GT(seen[static_cast<size_t>(k - 1)], seen[static_cast<size_t>(k - 2)]);
    }
  }
  // Index 8 is frame 9, exactly 150 ms, where growth ends. Index 11 is frame 12, exactly 200 ms,
  // so both values can be checked without rounding.
  EXPECT_NEAR(seen[8], 1.1 * s, 1e-9) << "0.15 s: at 1.1 times";
  EXPECT_LT(seen[9], seen[8]) << "then it shrinks";
  EXPECT_NEAR(seen[11], s, 1e-9) << "0.2 s: at its scale";
  EXPECT_NEAR(seen[13], s, 1e-9);
}

TEST_F(MsgBoxTest, TheSceneDumpShowsTheBoxAsAPersonSeesIt) {
  // The two callbacks do nothing but still count as given, so the dump shows OK hidden and the
  // other two buttons visible.
  tools()->ShowMsgBox(
      "亲，确定不再玩一会儿游戏了吗？", [] {}, [] {});
  driver->seconds(0.25);
  EXPECT_EQ(dump(),
            "Scene\n"
            "  Layer \"MsgBoxBaseLayer\"\n"
            "    Layout \"Panel\" colour(0,0,0) opacity 160\n"
            "    ImageView \"bg\" image=launcherkit/res/studio/msgbox/bg.png\n"
            "      Text \"text\" \"亲，确定不再玩一会儿游戏了吗？\"\n"
            "      Button \"_lang_btn_ok\" \"确定\" [hidden]\n"
            "      Button \"_lang_btn_confirm\" \"确定\"\n"
            "      Button \"_lang_btn_cancel\" \"取消\"\n");
  driver->tap("_lang_btn_cancel");
  EXPECT_EQ(dump(), "Scene\n");
}

TEST_F(MsgBoxTest, BoxesStackNewestOnTopAndEachClosesOnItsOwnButtons) {
  std::vector<std::string> calls;
  tools()->ShowMsgBox("first", [&] { calls.push_back("first"); });
  tools()->ShowMsgBox("second", [&] { calls.push_back("second"); });
  auto all = boxes();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->getChildAs<engine::Text>("bg/text")->getString(), "second");
  driver->seconds(0.25);
  // Both OK buttons lie at the same place; the touch lands on the newest box.
  driver->tap("_lang_btn_ok");
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
  // The same tap now reaches the first box, since the second has gone.
  driver->tap("_lang_btn_ok");
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(boxes().empty());
}

// The exception must not escape the button's handler or skip the close; otherwise the panel would
// stay and block the screen.
TEST_F(MsgBoxTest, ACallbackThatRaisesIsLoggedAndTheBoxStillCloses) {
  tools()->ShowMsgBox(
      "will fail", [] { Raise("confirm callback failed"); }, [] {});
  driver->seconds(0.25);
  driver->tap("_lang_btn_confirm");
  EXPECT_TRUE(logged("confirm callback failed"));
  EXPECT_TRUE(boxes().empty());
  // The screen stays usable: the next box works.
  int ok = 0;
  tools()->ShowMsgBox("next", [&] { ++ok; });
  driver->seconds(0.25);
  driver->tap("_lang_btn_ok");
  EXPECT_EQ(ok, 1);
}

TEST_F(MsgBoxTest, TheFullScreenPanelKeepsTouchesFromTheScreenBelow) {
  auto below = engine::Button::create();
  below->setName("below");
  below->setContentSize({100, 100});
  below->setPosition(100, 100);
  int taps = 0;
  Tools_Base::AddClickEvent(below, [&] { ++taps; });
  scene->addChild(below);
  tools()->ShowMsgBox("modal");
  driver->seconds(0.25);
  // The tap is aimed at the button's place on the screen, but the box's panel lies over it and
  // takes the touch. After the box closes, the same tap gets through.
  driver->tap("below");
  EXPECT_EQ(taps, 0);
  driver->tap("_lang_btn_ok");
  driver->tap("below");
  EXPECT_EQ(taps, 1);
}

TEST_F(MsgBoxTest, AMissingOrBadLayoutShowsNothingAndSaysWhy) {
  struct Case {
    std::string what;
    std::string content;  // empty: the file is missing
    std::string line;
  };
  // The last layout lacks only the cancel button. The call below gives no cancel callback, yet the
  // box is still refused: the layout must have every button, even one that would stay hidden.
  const std::vector<Case> cases = {
      {"missing", "",
       "LayoutLoader:createNode file not found:launcherkit/res/studio/csb/MsgBoxBaseLayer.csb"},
      {"not JSON", "{not json",
       "LayoutLoader:createNode cannot read launcherkit/res/studio/csb/MsgBoxBaseLayer.csb"},
      {"lacks a button",
       R"({"layout": 1, "root": {"kind": "Layer", "children": [
          {"kind": "Layout", "name": "Panel"},
          {"kind": "ImageView", "name": "bg", "children": [
            {"kind": "Text", "name": "text"},
            {"kind": "Button", "name": "_lang_btn_ok"},
            {"kind": "Button", "name": "_lang_btn_confirm"}]}]}})",
       "has no node bg/_lang_btn_cancel"},
  };
  for (const auto& c : cases) {
    // Without search paths the kit's own layout is not found, as the first case needs; the other
    // cases write theirs under the same name.
    fileUtils().setSearchPaths({});
    if (!c.content.empty()) res.write(MsgBoxBaseLayer::kLayout, c.content);
    logs.clear();
    int called = 0;
    tools()->ShowMsgBox("nothing to see", [&] { ++called; });
    EXPECT_TRUE(boxes().empty()) << c.what;
    EXPECT_TRUE(logged(c.line)) << c.what << ": " << (logs.empty() ? "" : logs.back());
    runFrames(2);
    // A box that could not be shown does not count as confirmed, so its callback stays uncalled.
    EXPECT_EQ(called, 0);
    // Removed so that the next case starts without this one's layout.
    res.remove(MsgBoxBaseLayer::kLayout);
  }
}

}  // namespace
}  // namespace lk
