// The layout loader: what a document builds, and the guard against missing or bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/Text.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::engine {
namespace {

// Writes layout files into a temporary resource folder and reads them back through the loader by
// the same relative names. Messages of the loader are checked in the log kept by the base fixture.
class LayoutLoaderTest : public test::LoopTest {
 protected:
  test::TempResources res;
};

// One document that touches many kinds at once, nested three levels below the root. Some values
// are there to be corrected or to find nothing: percent 140 is above the range, and the button's
// picture is never written by the tests.
const char* kScreen = R"({
  "layout": 1,
  "root": {
    "kind": "Layer", "name": "Screen", "size": [1280, 720],
    "children": [
      {"kind": "Layout", "name": "Panel", "size": [1280, 720], "touchEnabled": true,
       "background": {"color": [0, 0, 0], "opacity": 150}},
      {"kind": "ImageView", "name": "bg", "image": "img/bg.png", "size": [600, 400],
       "position": [640, 360], "scale": 0.5,
       "children": [
         {"kind": "Text", "name": "text", "text": "hello", "fontSize": 28, "color": [10, 20, 30]},
         {"kind": "Button", "name": "_lang_btn_ok", "normal": "img/ok.png", "pressed": "img/ok.png",
          "title": "确定", "fontSize": 30, "size": [200, 70], "position": [300, 60],
          "visible": false, "z": 2, "tag": 7},
         {"kind": "LoadingBar", "name": "bar", "percent": 140, "direction": "right"},
         {"kind": "CheckBox", "name": "check", "box": "img/box.png", "cross": "img/x.png",
          "selected": true},
         {"kind": "ListView", "name": "list", "size": [200, 300], "margin": 4,
          "children": [{"kind": "Node", "name": "item", "size": [200, 50]}]}
       ]}
    ]
  }
})";

TEST_F(LayoutLoaderTest, BuildsTheTreeWithKindsNamesAndProperties) {
  // The content is not a real picture. Building the tree needs the file to be found, not decoded.
  res.write("img/bg.png", "png");
  // The name ends in .csb but the content is the JSON text above, so the loader goes by content.
  res.write("ui/screen.csb", kScreen);
  auto root = LayoutLoader::createNode("ui/screen.csb");
  // The loader returns null and logs the reason, so the last log line is shown when this fails.
  ASSERT_TRUE(root) << (logs.empty() ? "" : logs.back());
  EXPECT_EQ(root->kind(), "Layer");
  EXPECT_EQ(root->getName(), "Screen");
  auto panel = std::dynamic_pointer_cast<Layout>(root->getChildByName("Panel"));
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isTouchEnabled());
  // The document gives a colour and no type; a background with a colour is taken as a solid one.
  EXPECT_EQ(panel->getBackGroundColorType(), Layout::BackGroundColorType::Solid);
  EXPECT_EQ(panel->getBackGroundColorOpacity(), 150);
  auto bg = root->getChildAs<ImageView>("bg");
  ASSERT_TRUE(bg);
  EXPECT_DOUBLE_EQ(bg->getScale(), 0.5);
  EXPECT_EQ(bg->getRenderFile().file, "img/bg.png");
  EXPECT_FALSE(bg->getFullPath().empty()) << "found through the resource lookup";
  // Children are found by a path relative to the node that is asked, with one name for each level.
  auto text = root->getChildAs<Text>("bg/text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->getString(), "hello");
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(text->getTextColor(), (Color3B{10, 20, 30}));
  auto ok = root->getChildAs<Button>("bg/_lang_btn_ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->getTitleText(), "确定");
  EXPECT_DOUBLE_EQ(ok->getTitleFontSize(), 30);
  EXPECT_FALSE(ok->isVisible());
  EXPECT_EQ(ok->getTag(), 7);
  EXPECT_EQ(ok->getLocalZOrder(), 2);
  EXPECT_TRUE(ok->getNormalFullPath().empty()) << "img/ok.png does not exist";
  // 140 in the document is cut to the top of the range.
  EXPECT_DOUBLE_EQ(root->getChildAs<LoadingBar>("bg/bar")->getPercent(), 100);
  EXPECT_TRUE(root->getChildAs<CheckBox>("bg/check")->isSelected());
  auto item = root->getChild("bg/list/item");
  ASSERT_TRUE(item);
  // y counts upwards from the bottom of the list. The first item touches the top, so it stands at
  // 300 - 50 = 250, and the margin of 4 does not come before it.
  EXPECT_EQ(item->getPosition(), (Vec2{0, 250})) << "list items are laid out on load";
}

TEST_F(LayoutLoaderTest, MissingFileLogsTheLoaderLineAndGivesNothing) {
  EXPECT_EQ(LayoutLoader::createNode("bootstrap/res/csb/Nothing.csb"), nullptr);
  EXPECT_TRUE(logged("LayoutLoader:createNode file not found:bootstrap/res/csb/Nothing.csb"));
  auto target = Node::create();
  target->setName("keep");
  // The second entry point reports failure by its return value, and must leave the node it was
  // given as it was.
  EXPECT_FALSE(LayoutLoader::loadInto(target, "also/missing.csb"));
  EXPECT_EQ(target->getName(), "keep");
}

TEST_F(LayoutLoaderTest, BadDocumentsAreRefusedWithTheirReason) {
  struct Case {
    std::string what;
    std::string text;
    std::string reason;
  };
  // Wraps a root node in a valid document, so that each case fails through its node and not
  // through the outer object.
  auto node = [](const std::string& body) {
    return std::string(R"({"layout": 1, "root": )") + body + "}";
  };
  std::string deep = R"({"kind": "Node"})";
  // Starts from one node and wraps it 70 times, which gives 71 levels against the limit of 64.
  for (int i = 0; i < 70; ++i) deep = R"({"kind": "Node", "children": [)" + deep + "]}";
  // A misspelt key and a key of another kind are refused, not skipped, so a typing error in a
  // layout is noticed. The large numbers sit where a narrowing conversion would hide them:
  // 4294967296 is 2^32 and would turn into 0 in 32 bits, a valid colour part, and 2147483648 is
  // one more than a 32-bit int holds. The range has to be checked before the value is converted.
  const std::vector<Case> cases = {
      {"not JSON", "{\"layout\": 1, ", "not JSON"},
      {"not an object", "[1, 2]", "must be an object"},
      {"other version", R"({"layout": 2, "root": {"kind": "Node"}})", "'layout' must be 1"},
      {"no root", R"({"layout": 1})", "needs a 'root'"},
      {"no kind", node(R"({"name": "x"})"), "needs a 'kind'"},
      {"unknown kind", node(R"({"kind": "Sprite3D"})"), "unknown kind 'Sprite3D'"},
      {"unknown key", node(R"({"kind": "Button", "titel": "x"})"), "unknown key 'titel'"},
      {"key of another kind", node(R"({"kind": "Text", "normal": "a.png"})"),
       "unknown key 'normal'"},
      {"wrong type", node(R"({"kind": "Text", "fontSize": "big"})"), "'fontSize' must be a number"},
      {"bad pair", node(R"({"kind": "Node", "size": [1]})"), "'size' must be [x, y]"},
      {"negative size", node(R"({"kind": "Node", "size": [-1, 2]})"), "must not be negative"},
      {"bad colour", node(R"({"kind": "Node", "color": [1, 2, 300]})"), "0 to 255"},
      {"colour part that wraps", node(R"({"kind": "Node", "color": [1, 2, 4294967296]})"),
       "0 to 255"},
      {"z out of range", node(R"({"kind": "Node", "z": 1e300})"), "'z' is out of range"},
      {"tag out of range", node(R"({"kind": "Node", "tag": -1e19})"), "'tag' is out of range"},
      {"opacity out of range", node(R"({"kind": "Node", "opacity": 2147483648})"),
       "'opacity' is out of range"},
      {"background opacity out of range",
       node(R"({"kind": "Layout", "background": {"opacity": 1e300}})"),
       "'background.opacity' is out of range"},
      {"bad child", node(R"({"kind": "Node", "children": [{"kind": "Node", "name": 5}]})"),
       "root/Node: 'name' must be a text"},
      {"children not a list", node(R"({"kind": "Node", "children": {}})"), "must be a list"},
      {"too deep", node(deep), "deeper than 64"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(LayoutLoader::parse(c.text, &error), nullptr) << c.what;
    // Only the part that names the fault is looked for, since the message also carries the place
    // in the tree.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  res.write("bad.csb", "{oops");
  // Cleared so that the one line expected below can only come from this call.
  logs.clear();
  EXPECT_EQ(LayoutLoader::createNode("bad.csb"), nullptr);
  ASSERT_EQ(logs.size(), 1u);
  // Checked as a prefix, because details of the JSON parser may follow the reason.
  EXPECT_EQ(logs[0].rfind("LayoutLoader:createNode cannot read bad.csb: not JSON", 0), 0u)
      << logs[0];
}

TEST_F(LayoutLoaderTest, LoadIntoGivesAScreenClassItsLayout) {
  // The picture files are not written in this test, and the layout still has to load.
  res.write("screen.csb", kScreen);
  auto target = Node::create();
  ASSERT_TRUE(LayoutLoader::loadInto(target, "screen.csb"));
  EXPECT_EQ(target->kind(), "Node") << "the target keeps its class";
  EXPECT_EQ(target->getName(), "Screen");
  EXPECT_EQ(target->getContentSize(), (Size{1280, 720}));
  EXPECT_TRUE(target->getChild("bg/_lang_btn_ok"));
  // The children must point to the target as their parent, not to some node that was used while
  // building.
  EXPECT_EQ(target->getChildByName("bg")->getParent(), target);

  // A file that fails half way changes nothing of the target.
  res.write("broken.csb", R"({"layout": 1, "root": {"kind": "Node", "name": "new",
    "children": [{"kind": "Node"}, {"kind": "Bogus"}]}})");
  // The first child in the file is valid and the second has an unknown kind, so the failure comes
  // when part of the tree has already been read.
  auto other = Node::create();
  other->setName("old");
  EXPECT_FALSE(LayoutLoader::loadInto(other, "broken.csb"));
  EXPECT_EQ(other->getName(), "old");
  // Not even the valid first child may be attached, so the document has to be accepted as a whole
  // before the target is touched.
  EXPECT_EQ(other->getChildrenCount(), 0u);
  // The place is given with the root's name, "new". A node without a name appears by its kind
  // instead, as root/Node does in the table of bad documents.
  EXPECT_TRUE(logged("LayoutLoader:createNode cannot read broken.csb: root/new: unknown kind"));
}

}  // namespace
}  // namespace lk::engine
