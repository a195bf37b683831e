// Bottom layers: one full-screen screen at the bottom of the running scene at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitFixture.h"
#include "launcherkit/base/BottomLayer.h"

namespace lk {
namespace {

using engine::Node;

// Fixture that judges BottomLayer by the names left among the scene's children after Show and
// Clear. Each ScreenClass from screen() counts its factory's runs in made, which lets a test tell
// a layer that was kept from one that was built again under the same name.
class BottomLayerTest : public test::KitTest {
 protected:
  // A screen class that counts the layers it made.
  ScreenClass screen(const std::string& name) {
    // The factory captures the fixture itself to reach made, so a ScreenClass must not outlive the
    // test that asked for it.
    return ScreenClass{name, [this, name] {
                         ++made[name];
                         auto n = Node::create();
                         n->setName(name);
                         return n;
                       }};
  }
  // Keeps the scene's own child order, so a comparison checks the stacking as well as the presence
  // of each layer.
  std::vector<std::string> onScene() const {
    std::vector<std::string> out;
    for (const auto& c : scene->getChildren()) out.push_back(c->getName());
    return out;
  }
  BottomLayer bottom;
  std::map<std::string, int> made;
};

TEST_F(BottomLayerTest, ShowReplacesTheOtherBottomLayerAndKeepsItsOwn) {
  auto other = Node::create();
  other->setName("popup");
  // Order 5 lies above the bottom layer's 0, so the popup is expected last although it was added
  // first.
  scene->addChild(other, 5);
  auto chooser = bottom.Show(screen("LanguageLayer"));
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->getLocalZOrder(), 0);
  EXPECT_EQ(chooser->userValue<bool>("__is_bottom_layer"), true);
  EXPECT_EQ(chooser->userValue<std::string>("__class"), "LanguageLayer");
  EXPECT_EQ(onScene(), (std::vector<std::string>{"LanguageLayer", "popup"}));

  auto login = bottom.Show(screen("LoginLayer"));
  EXPECT_EQ(onScene(), (std::vector<std::string>{"LoginLayer", "popup"}));
  // The test still holds chooser, so the removed node can be asked for its parent.
  EXPECT_FALSE(chooser->getParent());

  // Hidden first, to show that Show makes a kept layer visible again as well as returning it.
  login->setVisible(false);
  auto again = bottom.Show(screen("LoginLayer"));
  EXPECT_EQ(again, login) << "the same layer, not a new one";
  EXPECT_TRUE(login->isVisible());
  EXPECT_EQ(made["LoginLayer"], 1);
  EXPECT_EQ(bottom.Get("LoginLayer"), login);
  EXPECT_EQ(bottom.Get("LanguageLayer"), nullptr);
  EXPECT_TRUE(login->isRunning());
}

TEST_F(BottomLayerTest, ShowWithoutAClassAndClearRemoveEveryBottomLayerOnly) {
  bottom.Show(screen("A"));
  auto box = Node::create();
  box->setName("box");
  scene->addChild(box, 10000);
  EXPECT_EQ(bottom.Show(std::nullopt), nullptr);
  EXPECT_EQ(onScene(), (std::vector<std::string>{"box"}));
  bottom.Show(screen("B"));
  bottom.Clear();
  EXPECT_EQ(onScene(), (std::vector<std::string>{"box"}));
  // A second Clear finds no marked layer and must leave the scene as it is.
  bottom.Clear();
  EXPECT_EQ(onScene(), (std::vector<std::string>{"box"}));
}

TEST_F(BottomLayerTest, AScreenThatCannotBeMadeIsLoggedAndNothingIsShown) {
  bottom.Show(screen("A"));
  // A null node from the factory counts as a failure. The old layer A is removed even so, which
  // leaves the scene empty.
  auto shown = bottom.Show(ScreenClass{"Broken", [] { return Node::Ptr(); }});
  EXPECT_EQ(shown, nullptr);
  EXPECT_TRUE(logged("BottomLayer:Show cannot make a Broken"));
  EXPECT_TRUE(onScene().empty()) << "the old bottom layer is gone all the same";
}

TEST_F(BottomLayerTest, SeveralOfOneClassKeepTheLastAndGetFindsTheFirst) {
  auto first = bottom.Show(screen("A"));
  // A second marked layer of the same class, as a reload could leave behind.
  auto second = Node::create();
  // These two user values are what makes a node a bottom layer of class A, so a node marked by
  // hand is treated like one that Show added.
  second->setUserValue("__is_bottom_layer", true);
  second->setUserValue("__class", std::string("A"));
  scene->addChild(second);
  EXPECT_EQ(bottom.Get("A"), first);
  // With two matches the calls differ on purpose: Get returns the earliest child, Show the latest.
  EXPECT_EQ(bottom.Show(screen("A")), second);
  EXPECT_EQ(scene->getChildrenCount(), 2u) << "none of the matching layers is removed";
}

}  // namespace
}  // namespace lk
