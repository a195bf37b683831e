// The screen kit: scales, language lookups, click handling, debounce and text checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "launcherkit/base/Tools_Base.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Text.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {
namespace {

using engine::Button;
using engine::Node;

// Exercises the screen kit against the fixture's simulated director, pointer driver, clock, audio
// and log capture. Tests reach the kit in two ways: tools() gives the loaded instance with its
// fields and language lookups, while the static functions act on nodes or strings passed to them.
// Click tests put a named button in the scene, steer the driver by that name and then read back
// scale, handler count and sounds. Logs and audio calls pile up within a test, so checks that
// something is absent depend on running before the step that produces it.
class ToolsBaseTest : public test::KitTest {
 protected:
  // The 120 by 60 box at (640, 360) contains the point (650, 365) that the click test moves to,
  // whether the position marks its corner or its centre.
  std::shared_ptr<Button> button(const std::string& name) {
    auto b = Button::create();
    b->setName(name);
    b->setContentSize({120, 60});
    b->setPosition(640, 360);
    scene->addChild(b);
    return b;
  }
};

TEST_F(ToolsBaseTest, ScalesComeFromTheVisibleSizeWhenTheModuleLoads) {
  struct Case {
    engine::Size visible;
    double x, y, max, min;
  };
  // The ratios are taken against 1280 by 720: 960 / 1280 = 0.75 and 576 / 720 = 0.8. ScaleMax and
  // ScaleMin are the larger and the smaller of the two, so a tall 1280 by 1024 screen gives 1024 /
  // 720 and 1.
  const std::vector<Case> cases = {
      {{1280, 720}, 1, 1, 1, 1},
      {{960, 720}, 0.75, 1, 1, 0.75},
      {{1280, 576}, 1, 0.8, 1, 0.8},
      {{1280, 1024}, 1, 1024.0 / 720, 1024.0 / 720, 1},
  };
  for (const auto& c : cases) {
    // The size has to be set before loadKit, because the scales are worked out while the module
    // loads.
    host().director.setVisibleSize(c.visible);
    loadKit();
    auto t = tools();
    EXPECT_DOUBLE_EQ(t->ScaleX, c.x) << c.visible.width << "x" << c.visible.height;
    EXPECT_DOUBLE_EQ(t->ScaleY, c.y);
    EXPECT_DOUBLE_EQ(t->ScaleMax, c.max);
    EXPECT_DOUBLE_EQ(t->ScaleMin, c.min);
    EXPECT_EQ(t->visibleSize, c.visible);
  }
  // The fields stay as loaded; AdjustBg and AdjustCenter compute afresh at each call.
  host().director.setVisibleSize({1280, 360});
  EXPECT_DOUBLE_EQ(tools()->ScaleMin, 1);
  auto n = Node::create();
  // The ratios are now 1 and 360 / 720 = 0.5. AdjustBg takes the larger and AdjustCenter the
  // smaller.
  Tools_Base::AdjustBg(n);
  EXPECT_DOUBLE_EQ(n->getScale(), 1);
  Tools_Base::AdjustCenter(n);
  EXPECT_DOUBLE_EQ(n->getScale(), 0.5);
  EXPECT_TRUE(env().get<LangDef>(LangDef::kGlobal)) << "loading publishes LangDef";
}

TEST_F(ToolsBaseTest, LanguageLookups) {
  auto t = tools();
  EXPECT_EQ(t->Languages().size(), 21u);
  // An unknown or empty code falls back to 2, the id of "en".
  const std::vector<std::pair<std::string, int>> names = {
      {"en", 2}, {"cn", 1}, {"ind", 5}, {"ina", 8}, {"bd", 21}, {"xx", 2}, {"", 2}, {"EN", 2}};
  for (const auto& [code, id] : names) EXPECT_EQ(t->Name2Id(code), id) << code;
  const std::vector<std::pair<int, std::string>> ids = {{21, "bd"}, {1, "cn"},  {5, "ind"},
                                                        {0, "en"},  {22, "en"}, {-1, "en"}};
  for (const auto& [id, code] : ids) EXPECT_EQ(t->Id2Name(id), code) << id;
  // Unlike Id2Name, byId has no fallback: 0 and 22, just outside the ids 1 and 21 used above, find
  // nothing.
  EXPECT_FALSE(t->langs.byId(0));
  EXPECT_FALSE(t->langs.byId(22));
}

TEST_F(ToolsBaseTest, ClickHandlingScalesPlaysTheClickAndActsOnRelease) {
  enum class Step { Press, MoveOn, MoveOff, Release, Cancel };
  struct Case {
    std::string what;
    std::vector<Step> steps;
    // Needs one entry per step, since it is compared as a whole with the scales seen.
    std::vector<double> scales;  // after each step
    int handled;
    int sounds;
  };
  const std::vector<Case> cases = {
      {"tap", {Step::Press, Step::Release}, {0.95, 1.0}, 1, 1},
      {"press, move on it, release",
       {Step::Press, Step::MoveOn, Step::Release},
       {0.95, 0.95, 1.0},
       1,
       1},
      {"press, move off, release outside",
       {Step::Press, Step::MoveOff, Step::Release},
       {0.95, 0.95, 1.0},
       0,
       0},
      {"press, cancel", {Step::Press, Step::Cancel}, {0.95, 1.0}, 0, 0},
  };
  for (const auto& c : cases) {
    // The previous case's button has the same name, so it must go before the driver looks up "b"
    // again.
    scene->removeAllChildren();
    audio().clearCalls();
    auto b = button("b");
    // Scaling relative to this start would give 0.665 on press and 0.7 on release instead of 0.95
    // and 1.0.
    b->setScale(0.7);  // the scales are absolute
    int handled = 0;
    double scaleInHandler = 0;
    Tools_Base::AddClickEvent(b, [&] {
      ++handled;
      // Taken inside the handler to show that the button is back at full size by the time the
      // handler runs, not merely after the release.
      scaleInHandler = b->getScale();
    });
    std::vector<double> seen;
    for (Step s : c.steps) {
      switch (s) {
        case Step::Press:
          driver->press("b");
          break;
        case Step::MoveOn:
          driver->moveTo({650, 365});
          break;
        case Step::MoveOff:
          driver->moveOff();
          break;
        case Step::Release:
          driver->release();
          break;
        case Step::Cancel:
          driver->cancel();
          break;
      }
      seen.push_back(b->getScale());
    }
    EXPECT_EQ(seen, c.scales) << c.what;
    EXPECT_EQ(handled, c.handled) << c.what;
    EXPECT_EQ(clicksPlayed(), c.sounds) << c.what;
    // When no handler ran, scaleInHandler still holds its initial 0 and says nothing.
    if (handled) {
      EXPECT_DOUBLE_EQ(scaleInHandler, 1.0) << c.what;
    }
  }
  // The click is the effect at volume 0.6, not looping, and not kept in the effect records.
  const auto& play = audio().calls().front();
  EXPECT_EQ(play.path, "sound/click.mp3");
  EXPECT_DOUBLE_EQ(play.volume, 0.6);
  EXPECT_FALSE(play.loop);
  EXPECT_TRUE(GSound::global()->g_AudioIds.empty());
}

TEST_F(ToolsBaseTest, ClickWithEffectsOffPlaysNothingAndAHandlerErrorIsLogged) {
  GSound::global()->setEffectOn(false);
  auto b = button("b");
  int handled = 0;
  // The handler raises on every call. The second tap shows that an error neither escapes to the
  // caller nor detaches the handler.
  Tools_Base::AddClickEvent(b, [&] {
    ++handled;
    Raise("click handler failed");
  });
  driver->tap("b");
  driver->tap("b");
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(clicksPlayed(), 0);
  EXPECT_EQ(countLogs("click handler failed"), 2);
  EXPECT_DOUBLE_EQ(b->getScale(), 1.0) << "the scale is back before the handler runs";
  // A node that is not a button is only logged.
  Tools_Base::AddClickEvent(Node::create(), [] {});
  EXPECT_TRUE(logged("is not a button"));
}

TEST_F(ToolsBaseTest, DebounceCountsFromTheLastAcceptedClick) {
  // Wall time 10.0 s now; no frames run, so only advanceMs moves it.
  auto setWall = [this](double secs) {
    // With the base at 0 the clock reads only its own elapsed time, so the next line can set the
    // base to the difference. After 2 s elapsed, a target of 10 gives a base of 8.
    clock_.setWallBase(0);
    clock_.setWallBase(secs - clock_.wallSeconds());
  };
  setWall(10.0);
  ASSERT_DOUBLE_EQ(clock_.wallSeconds(), 10.0);
  auto b = Node::create();
  struct Step {
    double at;
    double interval;
    bool accepted;
  };
  // The refused click at 10.3 leaves the record at 10.0, so 10.6 is 0.6 s later and passes. From
  // there 10.9 is too early at 0.3 s, while 11.0 shows that a gap equal to the interval is enough.
  const std::vector<Step> steps = {
      {10.0, 0.5, true},  {10.3, 0.5, false},
      {10.6, 0.5, true},  // a refused click restarts nothing
      {10.9, 0.4, false}, {11.0, 0.4, true},
  };
  double now = 10.0;
  for (const auto& s : steps) {
    // Advances only by the gap since the previous step, as the clock keeps its time between steps.
    clock_.advanceMs((s.at - now) * 1000.0);
    now = s.at;
    EXPECT_EQ(Tools_Base::PreventContinuousClick(b, s.interval), s.accepted) << "at " << s.at;
  }
  EXPECT_EQ(Tools_Base::PreventContinuousClick(Node::create()), true) << "no record counts as 0";
  EXPECT_FALSE(Tools_Base::PreventContinuousClick(nullptr));
  EXPECT_TRUE(logged("需要传入按钮记录时间"));

  // The wall clock is set back an hour: the next click is not blocked for an hour.
  setWall(clock_.wallSeconds() - 3600);
  // The gap is now negative, about -3600 s, and is accepted. That click is recorded at the new
  // time, so the one right after it is refused.
  EXPECT_TRUE(Tools_Base::PreventContinuousClick(b, 0.4));
  EXPECT_FALSE(Tools_Base::PreventContinuousClick(b, 0.4));
}

TEST_F(ToolsBaseTest, TextChecks) {
  struct Format {
    std::string text;
    long lo, hi;
    bool ok;
  };
  // A text passes when it holds only ASCII letters and digits and its length lies in lo to hi,
  // both ends included: eight characters pass for 8 to 8. The empty text passes when lo is 0.
  const std::vector<Format> formats = {
      {"abc123", 4, 12, true},  {"abc 123", 4, 12, false}, {"abc", 4, 12, false},
      {"", 0, 5, true},         {"abcdef", 0, 5, false},   {"ab_12", 0, 12, false},
      {"中文ab", 0, 12, false}, {"ABCdef09", 8, 8, true},
  };
  for (const auto& f : formats)
    EXPECT_EQ(Tools_Base::formatString(f.text, f.lo, f.hi), f.ok) << f.text;
  // Must precede the call with 5 and 4, which logs this very line.
  EXPECT_FALSE(logged("lowest > highest"));
  EXPECT_FALSE(Tools_Base::formatString("abc", 5, 4));
  EXPECT_TRUE(logged("Tools_Base.formatString : lowest > highest"));

  // Characters are counted by their lead bytes, so two 2-byte letters around a "t" make 3. A NUL
  // ends the count, which is why that text is built with an explicit length, and neither 0xF8 nor
  // what follows it is counted.
  const std::vector<std::pair<std::string, int>> counts = {
      {"ab", 2},
      {"中文字", 3},
      {std::string("a\0b", 3), 1},
      {"\xc3\xa9t\xc3\xa9", 3},
      {"\xf0\x9f\x98\x80x", 2},
      {"a\xf8"
       "b",
       1},
      {"\x80\x80", 1},  // a stray continuation byte leads a 2-byte character
      {"ab\xe4", 3},    // a character cut off at the end still counts
      {"", 0},
  };
  for (const auto& [text, n] : counts) EXPECT_EQ(Tools_Base::GetStringWordNum(text), n) << n;

  const std::vector<std::pair<std::string, bool>> spaces = {
      {"a b", true}, {"ab\n", true}, {"ab", false}, {"a\tb", true}, {"", false}, {"中文", false}};
  // Cleared so that the single console line expected below comes from this loop.
  console.clear();
  for (const auto& [text, has] : spaces) EXPECT_EQ(Tools_Base::HasSpace(text), has) << text;
  EXPECT_EQ(countConsole("text:a b"), 1);
  EXPECT_FALSE(logged("text:")) << "the account name goes to the console only";
}

TEST_F(ToolsBaseTest, CreateNodeMakesALayerOrLoadsALayoutAndTranslatesIt) {
  std::vector<std::string> translated;
  // Records the kind of each node handed to the translator, which shows both that it ran and how
  // often.
  setNodeTranslator([&](const Node::Ptr& n) { translated.push_back(n->kind()); });
  auto layer = Tools_Base::CreateNode(std::nullopt);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->kind(), "Layer");
  EXPECT_EQ(layer->getContentSize(), host().director.getVisibleSize());
  auto box = Tools_Base::CreateLayer(std::string("launcherkit/res/studio/csb/MsgBoxBaseLayer.csb"));
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->getChild("bg/_lang_btn_ok"));
  // One entry for the plain layer and one for the loaded layout, whose root is a Layer too.
  EXPECT_EQ(translated, (std::vector<std::string>{"Layer", "Layer"}));
  EXPECT_EQ(Tools_Base::CreateNode(std::string("launcherkit/res/studio/csb/Nope.csb")), nullptr);
  EXPECT_TRUE(logged("LayoutLoader:createNode file not found:launcherkit/res/studio/csb/Nope.csb"));
  EXPECT_EQ(translated.size(), 2u) << "nothing to translate when nothing was made";
  // The translator refers to the local vector, so it is removed before that vector goes out of
  // scope.
  setNodeTranslator({});
}

}  // namespace
}  // namespace lk
