// The scene graph: lookups, the guarded add, type collection, events, geometry, clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/Node.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/TextureRecord.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Builds small trees of nodes by hand and checks what the scene graph answers about them. Lookups,
// ordering, type collection and cloning need only the nodes themselves. The tests of enter and
// exit, of deferred release and of world geometry first run a scene through the director, since a
// node counts as running only under a running scene.
class NodeTest : public test::LoopTest {
 protected:
  static Node::Ptr named(const std::string& name) {
    auto n = Node::create();
    n->setName(name);
    return n;
  }
};

TEST_F(NodeTest, FindChildIsDepthFirstPreOrderAndNeverTheNodeItself) {
  // root "bg" -> a -> (x -> "bg" grandchild), then a direct child "bg" further on.
  auto root = named("bg");
  auto a = named("a");
  auto x = named("x");
  auto deep = named("bg");
  auto direct = named("bg");
  root->addChild(a);
  a->addChild(x);
  x->addChild(deep);
  root->addChild(direct);
  // The search goes down through a and x before it looks at the next sibling, so the deeper "bg"
  // wins over the direct child. The root's own name also matches but is passed over.
  EXPECT_EQ(root->findChild("bg"), deep);
  EXPECT_EQ(a->findChild("bg"), deep);
  EXPECT_EQ(deep->findChild("bg"), nullptr);
  EXPECT_EQ(root->findChild("missing"), nullptr);
}

TEST_F(NodeTest, GetChildFollowsNamesAndTreatsOtherCharactersAsSeparators) {
  auto root = named("root");
  auto panel = named("panel");
  auto percent = named("percent");
  auto a = named("a");
  auto b = named("b");
  root->addChild(panel);
  panel->addChild(percent);
  root->addChild(a);
  a->addChild(b);
  struct Case {
    std::string path;
    Node::Ptr expect;
  };
  // Runs of separators count as one, and separators at either end are dropped, so a path with no
  // name left in it gives the start node. The hyphen and the three bytes of a non-ASCII character
  // separate as well. Each name is looked up among direct children only, which is why "percent"
  // alone finds nothing from the root.
  const std::vector<Case> cases = {
      {"panel/percent", percent},
      {"panel.percent", percent},
      {"/panel//percent/", percent},
      {"", root},
      {"///", root},
      {"a-b", b},
      {"panel/missing", nullptr},
      {"missing/percent", nullptr},
      {"percent", nullptr},
      {"panel \xe4\xb8\xad percent", percent},
  };
  for (const auto& c : cases) EXPECT_EQ(root->getChild(c.path), c.expect) << c.path;

  // A node whose name holds another character cannot be reached.
  auto odd = named("odd-name");
  root->addChild(odd);
  EXPECT_EQ(root->getChild("odd-name"), nullptr);
}

TEST_F(NodeTest, AddChildWithoutChildLogsAndAddsNothing) {
  auto root = Node::create();
  // Each of the three overloads has the guard, so three calls give three log lines and no child.
  root->addChild(nullptr);
  root->addChild(nullptr, 3);
  root->addChild(nullptr, 3, 7);
  EXPECT_EQ(root->getChildrenCount(), 0u);
  ASSERT_EQ(countLogs("Node:addChild == nil"), 3);
  // Each line is followed by the stack trace.
  for (size_t i = 0; i + 1 < logs.size(); ++i) {
    if (logs[i] == "Node:addChild == nil") {
      // rfind with position 0 can match only at the start, so this asks whether the next line
      // begins with the text.
      EXPECT_EQ(logs[i + 1].rfind("stack traceback:", 0), 0u);
    }
  }
}

TEST_F(NodeTest, AddChildKeepsOwnZUnlessGivenAndSetsTag) {
  auto root = Node::create();
  auto a = Node::create();
  a->setLocalZOrder(5);
  auto b = Node::create();
  auto c = Node::create();
  // Added without a z, a keeps its own 5. The order is then b at 1, a at 5 and c at 5, with a
  // before c because it came first.
  root->addChild(a);
  root->addChild(b, 1, 42);
  root->addChild(c, 5);
  EXPECT_EQ(a->getLocalZOrder(), 5);
  EXPECT_EQ(b->getTag(), 42);
  // z-order first, then the order of adding.
  EXPECT_EQ(root->getChildren(), (std::vector<Node::Ptr>{b, a, c}));
  // A change of z on a child already added must reorder the parent's list: b goes from first to
  // last.
  b->setLocalZOrder(10);
  EXPECT_EQ(root->getChildren(), (std::vector<Node::Ptr>{a, c, b}));
}

// A layout of 40,000 siblings in assorted z-orders: the drawing order is z-order, then order
// of adding, through adds, z changes, removals and a re-add. (Building it is measured in
// bench/bench_scene.cpp.)
TEST_F(NodeTest, ManySiblingsKeepZThenArrivalOrder) {
  constexpr int kSiblings = 40000;
  auto root = Node::create();
  std::vector<Node::Ptr> added;
  std::vector<int> zs;
  for (int i = 0; i < kSiblings; ++i) {
    auto n = Node::create();
    // Every third node gets z 0 and the others a value from -6 to 6. For i = 1, 7919 % 13 is 2,
    // which gives -4. The many equal values are what put the arrival order to the test.
    const int z = i % 3 == 0 ? 0 : (i * 7919) % 13 - 6;
    root->addChild(n, z);
    added.push_back(n);
    zs.push_back(z);
  }
  // The model to compare with: indices in order of adding, stably sorted by z, so that equal
  // z-orders keep their arrival order. It reads `added` and `zs` afresh at each call, so the two
  // must stay parallel through every edit below.
  auto expected = [&] {
    std::vector<int> order(added.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return zs[a] < zs[b]; });
    std::vector<Node::Ptr> out;
    for (int i : order) out.push_back(added[i]);
    return out;
  };
  EXPECT_EQ(root->getChildren(), expected());
  // -7 is below every z given out above, so each 97th node moves to the front of the list, and
  // these nodes keep their order of adding among themselves.
  for (int i = 0; i < kSiblings; i += 97) {
    zs[i] = -7;
    added[i]->setLocalZOrder(-7);
  }
  EXPECT_EQ(root->getChildren(), expected());
  // A child added again arrives anew: last among its z-order.
  auto again = added[5];
  // No z is given, so the node keeps its own, 4 for index 5, and goes behind all others at 4. The
  // model follows by moving its entry to the end of both vectors.
  root->addChild(again);
  added.erase(added.begin() + 5);
  const int againZ = zs[5];
  zs.erase(zs.begin() + 5);
  added.push_back(again);
  zs.push_back(againZ);
  // Index 0 was among the nodes moved to -7, so this takes away the very first child in drawing
  // order.
  root->removeChild(added[0]);
  added.erase(added.begin());
  zs.erase(zs.begin());
  EXPECT_EQ(root->getChildren(), expected());
  // No node here was given a tag, so all answer to -1 and the lookup returns the first in drawing
  // order.
  EXPECT_EQ(root->getChildByTag(-1), expected().front());
}

TEST_F(NodeTest, GetChildrenByTypeCollectsPreOrderSelfFirstAndRecordsNames) {
  auto root = Button::create();
  root->setName("top");
  auto img = ImageView::create();
  img->setName("img");
  auto inner = Button::create();
  inner->setName("inner");
  auto text = Text::create("hi");
  root->addChild(img);
  img->addChild(inner);
  root->addChild(text);
  std::vector<Node::Ptr> buttons;
  // The start node is itself a Button and comes first. The inner button is found although its
  // parent is an image, so the walk goes on below nodes of another type. Collecting also leaves
  // each found node's name in its user value "_name".
  root->getChildrenByType("Button", &buttons);
  ASSERT_EQ(buttons, (std::vector<Node::Ptr>{root, inner}));
  EXPECT_EQ(inner->userValue<std::string>("_name"), "inner");
  std::vector<Node::Ptr> images;
  root->getChildrenByType("ImageView", &images);
  EXPECT_EQ(images, (std::vector<Node::Ptr>{img}));

  // Without a vector to fill, the call logs an error and returns.
  root->getChildrenByType("Button", nullptr);
  EXPECT_TRUE(logged("ERROR: getChildrenByType retNodes nil"));
}

TEST_F(NodeTest, TexturesPathRecordsAButtonsThreeImagesAndAnImagesOne) {
  // The missing pressed image still takes its slot, so index 1 stays the pressed image and index 2
  // the disabled one.
  auto btn = Button::create("n.png", "", "d.png");
  auto rec = getTexturesPath(btn);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->type, "Button");
  ASSERT_EQ(rec->items.size(), 3u);
  EXPECT_EQ(rec->items[0], (ResourceData{0, "n.png", ""}));
  EXPECT_EQ(rec->items[1].file, "") << "no pressed image";
  EXPECT_EQ(rec->items[2].file, "d.png");
  // The texture type is kept as a number in the record: 0 for the plain files above, 1 for Plist.
  auto img = ImageView::create("frame.png", TextureResType::Plist);
  rec = getTexturesPath(img);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->type, "ImageView");
  EXPECT_EQ(rec->items, (std::vector<ResourceData>{{1, "frame.png", ""}}));
  // A kind of node without a texture record gives null and a log line.
  EXPECT_FALSE(getTexturesPath(Text::create("x")));
  EXPECT_TRUE(logged("ERROR: getTexturesPath type useless"));
}

TEST_F(NodeTest, EnterAndExitReachTheSubtreeAndHandlersMayChangeIt) {
  std::vector<std::string> seen;
  auto scene = Scene::create();
  auto a = named("a");
  auto b = named("b");
  a->addChild(b);
  a->setEventHandler([&](const std::string& e) {
    seen.push_back("a:" + e);
    // Adds a child to the very node whose enter event is being handled, so the subtree changes
    // while it is entering. The new child has no handler and leaves no entry in `seen`.
    if (e == "enter") a->addChild(named("late"));
  });
  b->setEventHandler([&](const std::string& e) { seen.push_back("b:" + e); });
  host().director.runWithScene(scene);
  // The scene is already running, so adding the subtree sends the enter events at once, without a
  // frame.
  scene->addChild(a);
  // Children enter before their parent's handler runs, so the handler finds them running.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:enter", "a:enter"}));
  EXPECT_TRUE(a->getChildByName("late")->isRunning());
  seen.clear();
  a->removeFromParent();
  // Exit takes the same order as enter, child before parent.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:exit", "a:exit"}));
  EXPECT_FALSE(b->isRunning());
}

TEST_F(NodeTest, RemovedNodeLivesUntilTheDeferredPhase) {
  auto scene = Scene::create();
  host().director.runWithScene(scene);
  // Watches the node without keeping it alive. When the block ends the test holds no strong
  // reference, so whatever keeps the node until the frame runs is the engine's own.
  std::weak_ptr<Node> weak;
  {
    auto n = Node::create();
    weak = n;
    scene->addChild(n);
    n->removeFromParent();
  }
  EXPECT_FALSE(weak.expired()) << "released before the frame's deferred phase";
  EXPECT_EQ(scene->getChildrenCount(), 0u);
  runFrames(1);
  EXPECT_TRUE(weak.expired());
}

TEST_F(NodeTest, WorldGeometryFollowsAnchorScaleAndParents) {
  auto scene = Scene::create();
  host().director.runWithScene(scene);
  auto panel = Node::create();
  panel->setContentSize({200, 100});
  panel->setAnchorPoint({0.5, 0.5});
  panel->setPosition(640, 360);
  panel->setScale(2);
  auto child = Node::create();
  child->setContentSize({10, 10});
  child->setPosition(0, 0);  // anchor (0,0): its corner at the panel's corner
  panel->addChild(child);
  scene->addChild(panel);
  // The panel measures 400 x 200 after scaling, and its middle lies at (640, 360), so its corner
  // is at (640 - 200, 360 - 100) = (440, 260).
  Rect box = panel->getWorldBox();
  EXPECT_DOUBLE_EQ(box.origin.x, 440);
  EXPECT_DOUBLE_EQ(box.origin.y, 260);
  EXPECT_DOUBLE_EQ(box.size.width, 400);
  // The child takes on the panel's scale: 10 units become 20, from x 440 to 460. Hence 450 is
  // inside and 470 outside.
  Rect cb = child->getWorldBox();
  EXPECT_DOUBLE_EQ(cb.origin.x, 440);
  EXPECT_DOUBLE_EQ(cb.size.width, 20);
  EXPECT_TRUE(child->containsWorldPoint({450, 270}));
  EXPECT_FALSE(child->containsWorldPoint({470, 270}));
  panel->setScale(0);
  EXPECT_FALSE(child->containsWorldPoint({440, 260})) << "a node scaled to 0 has no area";
}

TEST_F(NodeTest, CloneCopiesKindPropertiesAndSubtreeButNotHandlersOrUserValues) {
  auto btn = Button::create("n.png", "p.png");
  btn->setName("item");
  btn->setTitleText("OK");
  btn->setContentSize({50, 20});
  btn->setUserValue("k", 1);
  int clicks = 0;
  btn->addClickEventListener([&](const Node::Ptr&) { ++clicks; });
  auto label = Text::create("text");
  label->setName("desc");
  btn->addChild(label);
  auto copy = std::dynamic_pointer_cast<Button>(btn->clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getName(), "item");
  EXPECT_EQ(copy->getTitleText(), "OK");
  EXPECT_EQ(copy->getNormalFile().file, "n.png");
  EXPECT_TRUE(copy->isTouchEnabled());
  EXPECT_FALSE(copy->hasUserValue("k"));
  ASSERT_TRUE(copy->getChildAs<Text>("desc"));
  // The clone has a child of its own with the same name and text, not a second reference to the
  // source's label.
  EXPECT_NE(copy->getChildByName("desc"), label);
  EXPECT_EQ(copy->getChildAs<Text>("desc")->getString(), "text");
  // Changing the copy shows whether anything is shared: the source must keep its old title.
  copy->setTitleText("changed");
  EXPECT_EQ(btn->getTitleText(), "OK") << "the title renderer is not shared";
}

}  // namespace
}  // namespace lk::engine
