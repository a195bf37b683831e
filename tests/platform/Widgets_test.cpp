// Widgets that lay things out or show texts: the grid view, the placeholder edit box, the
// list view and the text label's sizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/TextMetrics.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/GridView.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/NewEditBox.h"
#include "platform/engine/ui/Text.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Gives each test a running scene, so a widget added to it really enters the stage. Layout that
// needs no stage is tested on widgets that stay outside the scene, while label placement and
// template release need them added to it.
class WidgetsTest : public test::LoopTest {
 protected:
  // The base class goes first because the next lines already use the host and its director.
  void SetUp() override {
    LoopTest::SetUp();
    scene = Scene::create();
    host().director.runWithScene(scene);
  }
  void TearDown() override {
    scene.reset();
    LoopTest::TearDown();
  }
  std::shared_ptr<Scene> scene;
};

// One layout to check. The template is always 100 by 100, so the view size and direction alone
// decide how many items fit across.
struct GridCase {
  std::string what;
  ScrollView::Direction direction;
  Size view;
  int items;
  // Expected inner container size, which may be smaller than the view.
  Size content;
  std::vector<std::pair<int, Vec2>> positions;  // 1-based item, top-left corner
};

class GridViewLayout : public WidgetsTest, public ::testing::WithParamInterface<GridCase> {};

// The template's 0.5 scale must not shrink the cells: setting it as the model resets the scale to
// 1. The anchor becomes the top-left corner, which is why expected positions name that corner.
TEST_P(GridViewLayout, PlacesItemsWithoutSpacingFromTheTopLeft) {
  const GridCase& c = GetParam();
  auto grid = GridView::create();
  grid->setContentSize(c.view);
  grid->setDirection(c.direction);
  auto model = Node::create();
  model->setContentSize({100, 100});
  model->setScale(0.5);
  grid->setItemModel(model);
  EXPECT_EQ(model->getAnchorPoint(), (Vec2{0, 1}));
  EXPECT_DOUBLE_EQ(model->getScale(), 1);
  for (int i = 0; i < c.items; ++i) {
    auto item = grid->pushBackDefaultItem();
    ASSERT_TRUE(item);
    // New items are parked far outside the view until doLayout gives them their place.
    EXPECT_EQ(item->getPosition(), (Vec2{20000, 20000}));
  }
  grid->doLayout();
  EXPECT_EQ(grid->getInnerContainerSize(), c.content);
  const auto& items = grid->getChildren();
  // Cases without items have no positions, so for them only the content size is checked.
  for (const auto& [index, pos] : c.positions)
    EXPECT_EQ(items[static_cast<size_t>(index - 1)]->getPosition(), pos)
        << c.what << " item " << index;
}

// Vertical grids fill rows and horizontal ones fill columns. In a view 500 wide five items fit
// across, so item 7 is second in the second row, at x 100. Rows start from the taller of view and
// content: 7 items need 200 of 300 and start at 300, 20 items need 400 and start there, putting
// item 16 at 400 - 3 * 100 = 100. Test names use the index because the descriptions hold spaces
// and commas, which googletest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridViewLayout,
    ::testing::Values(
        GridCase{"vertical, 7 items",
                 ScrollView::Direction::Vertical,
                 {500, 300},
                 7,
                 {500, 200},
                 {{1, {0, 300}}, {5, {400, 300}}, {6, {0, 200}}, {7, {100, 200}}}},
        GridCase{"vertical, 20 items",
                 ScrollView::Direction::Vertical,
                 {500, 300},
                 20,
                 {500, 400},
                 {{1, {0, 400}}, {16, {0, 100}}}},
        GridCase{"horizontal, 5 items",
                 ScrollView::Direction::Horizontal,
                 {1000, 200},
                 5,
                 {300, 200},
                 {{1, {0, 200}}, {2, {0, 100}}, {3, {100, 200}}, {5, {200, 200}}}},
        GridCase{"both is laid out as horizontal",
                 ScrollView::Direction::Both,
                 {1000, 200},
                 3,
                 {200, 200},
                 {{3, {100, 200}}}},
        GridCase{"vertical, empty", ScrollView::Direction::Vertical, {500, 300}, 0, {500, 0}, {}},
        GridCase{
            "horizontal, empty", ScrollView::Direction::Horizontal, {500, 300}, 0, {0, 300}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(WidgetsTest, GridViewTemplateRulesAndTheViewThatFitsNothing) {
  auto grid = GridView::create();
  grid->setContentSize({50, 300});  // narrower than one template
  EXPECT_EQ(grid->pushBackDefaultItem(), nullptr);
  EXPECT_TRUE(logged("pushBackDefaultItem without an item model"));
  auto model = Node::create();
  model->setContentSize({100, 100});
  std::weak_ptr<Node> weakModel = model;
  grid->setItemModel(model);
  grid->setItemModel(model);
  // One warning after two calls: the first set is quiet, and only setting a model while one is
  // held is reported.
  EXPECT_EQ(countLogs("warning: model is exsit"), 1);
  grid->pushBackDefaultItem();
  grid->pushBackDefaultItem();
  grid->doLayout();
  EXPECT_TRUE(logged("no item fits across the view"));
  // No 100 wide item fits in 50, so the count across falls back to one, and the second item sits
  // one row below the top, at 300 - 100.
  EXPECT_EQ(grid->getChildren()[1]->getPosition(), (Vec2{0, 200})) << "one item per row";
  // With the test's own reference gone, only the grid can be keeping the template alive.
  model.reset();
  EXPECT_FALSE(weakModel.expired()) << "the grid keeps its template alive";
  scene->addChild(grid);
  grid->removeFromParent();
  runFrames(1);
  EXPECT_TRUE(weakModel.expired()) << "leaving the stage drops the template";
  // The measured width outlives the template itself.
  EXPECT_DOUBLE_EQ(grid->getModelWidth(), 100);
  grid->setItemModel(nullptr);
  EXPECT_EQ(countLogs("warning: model is exsit"), 1);
}

// The label carries the placeholder, not the typed text, so it turns empty as soon as the box has
// text. Setting a placeholder writes to the label directly, while setting the text decides afresh
// whether to show it.
TEST_F(WidgetsTest, NewEditBoxShowsItsPlaceholderOnlyWhileEmpty) {
  auto box = NewEditBox::create();
  box->setName("box");
  auto label = box->getLabel();
  EXPECT_EQ(label->getString(), "");
  EXPECT_EQ(label->getTextColor(), (Color3B{220, 220, 220}));
  box->setPlaceHolder("4-12 letters");
  EXPECT_EQ(label->getString(), "4-12 letters");
  box->setText("abc");
  EXPECT_EQ(label->getString(), "");
  box->setPlaceHolder("again");
  EXPECT_EQ(label->getString(), "again") << "shown over the text until the next refresh";
  box->setText("");
  EXPECT_EQ(label->getString(), "again");

  std::vector<std::string> seen;
  // Records the label as it stands during each event, which shows the order of refresh and
  // callback. The box is captured by reference, so the handler it stores does not own it.
  box->onEvent([&](const std::string& e, const Node::Ptr&) {
    seen.push_back(e + ":" + box->getLabel()->getString());
  });
  // Size and position come before addChild, because the label is centred on entering the stage:
  // half of 300 by 40 is (150, 20).
  box->setContentSize({300, 40});
  box->setPosition(640, 360);
  scene->addChild(box);
  EXPECT_EQ(label->getPosition(), (Vec2{150, 20}));
  EXPECT_EQ(label->getContentSize(), (Size{300, 40}));
  box->setContentSize({600, 80});
  EXPECT_EQ(label->getPosition(), (Vec2{150, 20})) << "placed only on entering the stage";

  UiDriver driver;
  ASSERT_TRUE(driver.type("box", "hello"));
  // The label is refreshed before the user's handler hears each event.
  EXPECT_EQ(seen, (std::vector<std::string>{"began:again", "changed:", "ended:", "return:"}));
  // The usual handler registration goes to the same field.
  seen.clear();
  int other = 0;
  // This replaces the earlier handler instead of adding a second one, so seen stays empty while
  // other counts the four events.
  box->registerEditHandler([&](const std::string&, const Node::Ptr&) { ++other; });
  ASSERT_TRUE(driver.type("box", ""));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(other, 4);
  EXPECT_EQ(label->getString(), "again");
}

// Three items of 120 and two margins of 10 make an inner height of 380 in a view of 300. Item
// positions are bottom-left corners here, so the first shows at 300 - 120 = 180 and each next one
// 130 lower.
TEST_F(WidgetsTest, ListViewStacksItemsFromTheTopWithMargins) {
  auto list = ListView::create();
  list->setContentSize({200, 300});
  list->setItemsMargin(10);
  for (int i = 0; i < 3; ++i) {
    auto item = Node::create();
    item->setContentSize({200, 120});
    item->setName("item" + std::to_string(i));
    list->pushBackCustomItem(item);
  }
  // Where an item shows in the list's own space, the list scrolled to its top.
  auto inView = [&](const Node::Ptr& item) {
    // At the top of the list the container's y is 300 - 380 = -80, so the last item, at 0 inside
    // it, shows at -80.
    const Vec2 o = list->getInnerContainerPosition();
    return Vec2{item->getPositionX() + o.x, item->getPositionY() + o.y};
  };
  auto items = list->getItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(inView(items[0]), (Vec2{0, 180}));
  EXPECT_EQ(inView(items[1]), (Vec2{0, 50}));
  EXPECT_EQ(inView(items[2]), (Vec2{0, -80}));
  EXPECT_EQ(items[2]->getPosition(), (Vec2{0, 0})) << "the last item at the inner bottom";
  EXPECT_EQ(list->getInnerContainerSize(), (Size{200, 380}));
  // The remaining items move up: the former second item takes the top place, and indices shift
  // with it.
  list->removeItem(0);
  EXPECT_EQ(list->getItem(0)->getName(), "item1");
  EXPECT_EQ(inView(list->getItem(0)), (Vec2{0, 180}));
  list->removeAllItems();
  EXPECT_TRUE(list->getItems().empty());
  // An empty list keeps an inner container as large as the view, unlike the grid, whose content
  // shrinks to 0.
  EXPECT_EQ(list->getInnerContainerSize(), (Size{200, 300}));
}

TEST_F(WidgetsTest, TextSizesItselfToItsTextUnlessFixed) {
  struct Case {
    std::string text;
    double fontSize;
    double width;
  };
  // Narrow characters are half the font size wide, all others the full size.
  const std::vector<Case> cases = {
      {"", 20, 0}, {"abcd", 20, 40}, {"确定", 30, 60}, {"OK 确定", 20, 70}, {"\xff", 20, 10}};
  // "OK 确定" at size 20 has three narrow characters, the space included, and two wide ones: 3 * 10
  // + 2 * 20 = 70. The lone byte ff is not valid UTF-8 and still counts as one narrow character.
  for (const auto& c : cases) {
    auto t = Text::create(c.text, "", c.fontSize);
    EXPECT_DOUBLE_EQ(t->getContentSize().width, c.width) << c.text;
  }
  auto fixed = Text::create("short", "", 20);
  // A fixed area switches off sizing by content, so the longer string set next leaves the size as
  // it is.
  fixed->setTextAreaSize({300, 40});
  fixed->setString("a much longer text than before");
  EXPECT_EQ(fixed->getContentSize(), (Size{300, 40}));
  // Counting and cutting go by character, not by byte: the text is five bytes long, and its first
  // two characters take four of them.
  EXPECT_EQ(countCharacters("a中b"), 3u);
  EXPECT_EQ(std::string(firstCharacters("a中b", 2)), "a中");
}

}  // namespace
}  // namespace lk::engine
