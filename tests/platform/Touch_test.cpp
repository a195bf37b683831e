// Touch dispatch through real frames: widget touch events, the top-most node, swallowing,
// priorities, hidden nodes, and errors inside handlers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Layout.h"
#include "runtime/Traceback.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Drives simulated touches through a running scene and checks which handlers fire and in what
// order. The fixture runs an empty scene on the host's director and keeps a UiDriver beside it. A
// test adds nodes, attaches listeners that append text to a list, then has the driver press, move
// or release by node name or by point. Handlers of different nodes share the events list, so it
// shows how their calls interleave.
class TouchTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    scene = Scene::create();
    host().director.runWithScene(scene);
    driver = std::make_unique<UiDriver>();
  }
  void TearDown() override {
    driver.reset();
    scene.reset();
    LoopTest::TearDown();
  }
  std::shared_ptr<Button> button(const std::string& name, Vec2 at, int z = 0) {
    auto b = Button::create();
    b->setName(name);
    b->setContentSize({100, 50});
    b->setPosition(at.x, at.y);
    scene->addChild(b, z);
    return b;
  }
  // Records every touch event of the button as "name:event".
  void record(const std::shared_ptr<Button>& b) {
    std::string name = b->getName();
    // The name is captured by value because the listener runs after record has returned.
    b->addTouchEventListener([this, name](const Node::Ptr&, TouchEventType t) {
      events.push_back(name + ":" + touchEventName(t));
    });
  }
  std::shared_ptr<Scene> scene;
  std::unique_ptr<UiDriver> driver;
  std::vector<std::string> events;
};

TEST_F(TouchTest, ButtonEventsFollowTheTouch) {
  struct Case {
    std::string what;
    std::function<void(UiDriver&)> steps;
    std::vector<std::string> expect;
    // Clicks are counted apart from touch events: the rows expect one where the touch ends with
    // ended, and none after canceled or a miss.
    int clicks;
  };
  // On release, what counts is where the touch is then, not where it has been: moving off and back
  // gives two moved events and still ends with ended.
  const std::vector<Case> cases = {
      {"tap", [](UiDriver& d) { d.tap("b"); }, {"b:began", "b:ended"}, 1},
      {"press, move on it, release",
       [](UiDriver& d) {
         d.press("b");
         d.moveTo({645, 365});
         d.release();
       },
       {"b:began", "b:moved", "b:ended"},
       1},
      {"press, move off, release outside",
       [](UiDriver& d) {
         d.press("b");
         d.moveOff();
         d.release();
       },
       {"b:began", "b:moved", "b:canceled"},
       0},
      {"press, move off and back, release",
       [](UiDriver& d) {
         d.press("b");
         d.moveOff();
         d.moveTo({640, 360});
         d.release();
       },
       {"b:began", "b:moved", "b:moved", "b:ended"},
       1},
      {"press, cancel",
       [](UiDriver& d) {
         d.press("b");
         d.cancel();
       },
       {"b:began", "b:canceled"},
       0},
      {"tap beside it",
       [](UiDriver& d) {
         d.tapAt({100, 100});
       },
       {},
       0},
  };
  for (const auto& c : cases) {
    // The old button must go first. It has the same name and place as the new one, so it could
    // take the touch, and its click listener refers to a counter of the finished round.
    scene->removeAllChildren();
    events.clear();
    auto b = button("b", {640, 360});
    record(b);
    int clicks = 0;
    b->addClickEventListener([&](const Node::Ptr&) { ++clicks; });
    c.steps(*driver);
    EXPECT_EQ(events, c.expect) << c.what;
    EXPECT_EQ(clicks, c.clicks) << c.what;
    EXPECT_FALSE(b->isHighlighted()) << c.what;
  }
}

TEST_F(TouchTest, TouchLandsOnTheTopMostVisibleNodeAndIsSwallowed) {
  auto low = button("low", {640, 360}, 0);
  // The buttons are 100 wide and only 10 apart, so the tapped point lies on both and z, 5 against
  // 0, puts high first.
  auto high = button("high", {650, 360}, 5);
  record(low);
  record(high);
  driver->tapAt({640, 360});
  EXPECT_EQ(events, (std::vector<std::string>{"high:began", "high:ended"}));

  events.clear();
  high->setVisible(false);
  driver->tapAt({640, 360});
  EXPECT_EQ(events, (std::vector<std::string>{"low:began", "low:ended"}));

  events.clear();
  high->setVisible(true);
  // Without swallowing the touch goes on to low. Each phase passes through both nodes before the
  // next one starts.
  high->setSwallowTouches(false);
  driver->tapAt({640, 360});
  EXPECT_EQ(events,
            (std::vector<std::string>{"high:began", "low:began", "high:ended", "low:ended"}));

  events.clear();
  // Swallowing is still off, so an enabled high would appear in the list beside low; being
  // disabled is what keeps it out.
  high->setEnabled(false);
  driver->tapAt({640, 360});
  EXPECT_EQ(events, (std::vector<std::string>{"low:began", "low:ended"}));
}

TEST_F(TouchTest, AChildIsAboveItsParentAndANegativeZBelowIt) {
  auto panel = Layout::create();
  panel->setContentSize({1280, 720});
  panel->setTouchEnabled(true);
  std::vector<std::string> seen;
  panel->addTouchEventListener([&](const Node::Ptr&, TouchEventType t) {
    if (t == TouchEventType::Began) seen.push_back("panel");
  });
  scene->addChild(panel);
  auto above = Button::create();
  above->setContentSize({100, 100});
  above->setPosition(640, 360);
  above->addTouchEventListener([&](const Node::Ptr&, TouchEventType t) {
    if (t == TouchEventType::Began) seen.push_back("child");
  });
  panel->addChild(above);
  driver->tapAt({640, 360});
  // At -1 the child falls behind its own parent, so the same tap now reaches the panel, which
  // keeps the touch from the child.
  above->setLocalZOrder(-1);
  driver->tapAt({640, 360});
  EXPECT_EQ(seen, (std::vector<std::string>{"child", "panel"}));
}

TEST_F(TouchTest, FixedPriorityListenersComeBeforeAndAfterTheScene) {
  auto b = button("b", {640, 360});
  record(b);
  b->setSwallowTouches(false);
  auto first = TouchListener::create();
  first->onTouchBegan = [&](const Touch&) {
    events.push_back("fixed-first");
    // Returning false declines the touch, which still goes on to the button and to the later
    // listener.
    return false;
  };
  auto last = TouchListener::create();
  last->swallowTouches = true;
  last->onTouchBegan = [&](const Touch&) {
    events.push_back("fixed-last");
    return true;
  };
  last->onTouchEnded = [&](const Touch& t) {
    events.push_back("fixed-last-ended from " +
                     std::to_string(static_cast<int>(t.startLocation.x)));
  };
  auto& d = host().director.getTouchDispatcher();
  // Added in the opposite order to the expected calls, so the result rests on the priority: -1
  // runs ahead of the scene's nodes, 1 after them.
  d.addFixedPriorityListener(last, 1);
  d.addFixedPriorityListener(first, -1);
  driver->tapAt({640, 360});
  EXPECT_EQ(events, (std::vector<std::string>{"fixed-first", "b:began", "fixed-last", "b:ended",
                                              "fixed-last-ended from 640"}));
  d.removeFixedPriorityListener(first);
  d.removeFixedPriorityListener(last);
  EXPECT_EQ(d.activeTouches(), 0u);
}

TEST_F(TouchTest, ANodeOffStageTakesNoTouchAndRemovingItMidTouchEndsItsPart) {
  auto b = button("b", {640, 360});
  record(b);
  driver->press("b");
  // The local pointer still holds the button, so it is off the stage but not destroyed. The
  // release then brings it neither ended nor canceled.
  b->removeFromParent(false);
  driver->release();
  EXPECT_EQ(events, (std::vector<std::string>{"b:began"}));
  driver->tapAt({640, 360});
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(TouchTest, AnErrorInAHandlerIsLoggedAndTheNextTouchStillWorks) {
  auto b = button("b", {640, 360});
  int clicks = 0;
  b->addTouchEventListener([&](const Node::Ptr&, TouchEventType t) {
    if (t == TouchEventType::Ended) {
      // Counted before the raise, so clicks shows that the handler was entered on both taps
      // although it failed each time.
      ++clicks;
      Raise("handler failed");
    }
  });
  driver->tap("b");
  driver->tap("b");
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(countLogs("handler failed"), 2);
}

TEST_F(TouchTest, CheckBoxFlipsOnReleaseAndEditBoxTakesTypedTextUpToItsLimit) {
  auto box = CheckBox::create();
  box->setName("check");
  box->setContentSize({40, 40});
  box->setPosition(100, 100);
  std::vector<std::string> seen;
  box->addEventListener([&](const Node::Ptr&, CheckBoxEventType t) {
    seen.push_back(t == CheckBoxEventType::Selected ? "selected" : "unselected");
  });
  scene->addChild(box);
  driver->tap("check");
  driver->tap("check");
  // This touch starts on the box but is released off it, so it must not flip the state or add a
  // third event.
  driver->press("check");
  driver->moveOff();
  driver->release();
  EXPECT_EQ(seen, (std::vector<std::string>{"selected", "unselected"}));
  EXPECT_FALSE(box->isSelected());

  auto edit = EditBox::create({200, 40});
  edit->setName("name");
  edit->setPosition(640, 600);
  // The limit counts characters, not bytes. The typed text has 5 characters in 9 bytes of UTF-8
  // and the kept part 4 characters in 8 bytes; a limit of 4 bytes would cut inside the second
  // character.
  edit->setMaxLength(4);
  std::vector<std::string> editEvents;
  edit->registerEditHandler(
      [&](const std::string& e, const Node::Ptr&) { editEvents.push_back(e); });
  scene->addChild(edit);
  ASSERT_TRUE(driver->type("name", "中文abc"));
  EXPECT_EQ(edit->getText(), "中文ab") << "cut to 4 characters";
  // A single changed covers the whole typed text, not one for each character.
  EXPECT_EQ(editEvents, (std::vector<std::string>{"began", "changed", "ended", "return"}));
  EXPECT_FALSE(driver->type("missing", "x"));

  // Covered by a panel that takes touches, the box cannot be reached.
  auto cover = Layout::create();
  cover->setContentSize({1280, 720});
  cover->setTouchEnabled(true);
  // At z 10 the panel lies above the edit box, which was added without a z of its own, so type
  // returns false and the text stays as it was.
  scene->addChild(cover, 10);
  EXPECT_FALSE(driver->type("name", "zz"));
  EXPECT_EQ(edit->getText(), "中文ab");
}

}  // namespace
}  // namespace lk::engine
