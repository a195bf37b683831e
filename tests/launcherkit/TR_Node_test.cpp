// Translating layout trees: which nodes, from which source text, and how a translation that
// grew too wide is fitted into its button or label. Text is measured by the engine's fixed
// rule: an ASCII character is half the font size wide, any other character the full size.
#include <gtest/gtest.h>

#include <string>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/TR.h"
#include "bootstrap/Translator/Translator.h"
#include "bootstrap/Translator/init.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Text.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

using engine::Button;
using engine::Text;

class TRNodeTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    modules().clear();
    registerShellTranslatorModule();
    modules().require(kShellTranslatorModule);
    language("en");
  }
  void TearDown() override {
    modules().clear();
    LoopTest::TearDown();
  }
  void language(const std::string& code) {
    auto cfg = std::make_shared<ConfigParam>();
    cfg->Language = {code};
    cfg->default_Language = 1;
    env().set(kConfigParamSlot, cfg);
  }
  void translation(const std::string& src, const std::string& tr) {
    currentTranslator()->dictianary[src] = tr;
  }
  static std::shared_ptr<Button> button(const std::string& name, const std::string& title,
                                        double width, double fontSize) {
    auto b = Button::create();
    b->setName(name);
    b->setContentSize({width, 60});
    b->setTitleFontSize(fontSize);
    b->setTitleText(title);
    return b;
  }
};

TEST_F(TRNodeTest, ButtonFitting) {
  struct Case {
    const char* what;
    double width;     // B
    double fontSize;  // F
    size_t chars;     // ASCII characters of the translation: W = chars * F / 2
    double wantFont;
    double wantScaleX;
  };
  const Case cases[] = {
      {"twice as wide: smaller font, then squeezed", 100, 40, 10, 24, 0.75},
      {"three times as wide", 100, 20, 30, 8, 0.75},
      {"1.2 times as wide: only squeezed", 100, 20, 12, 20, 0.75},
      {"exactly 1.5 times: no font step", 100, 20, 15, 20, 0.6},
      {"0.9 of the button: left alone", 100, 20, 9, 20, 1},
      {"narrow: left alone", 100, 20, 4, 20, 1},
      // A button whose layout gives it no size has nothing to fit into: its title keeps its
      // font and is not squeezed to nothing.
      {"no width: left alone", 0, 20, 10, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    translation("按钮", std::string(c.chars, 'x'));
    auto b = button("_lang_btn", "按钮", c.width, c.fontSize);
    TR_Node(b);
    EXPECT_EQ(b->getTitleText(), std::string(c.chars, 'x'));
    EXPECT_DOUBLE_EQ(b->getTitleFontSize(), c.wantFont);
    EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), c.wantScaleX);
    EXPECT_DOUBLE_EQ(b->getScaleX(), 1);  // the button itself is never scaled
  }
}

TEST_F(TRNodeTest, LabelFitting) {
  struct Case {
    const char* what;
    bool autoSize;
    size_t chars;  // the translation; the source is 10 characters, 100 wide at font 20
    double wantScaleX;
  };
  const Case cases[] = {
      {"140 wide: unscaled", true, 14, 1},
      {"150 wide: unscaled", true, 15, 1},
      {"160 wide: squeezed to 120", true, 16, 0.75},
      {"300 wide: squeezed to 120", true, 30, 0.4},
      {"a fixed-size label is never fitted", false, 30, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    translation("abcdefghij", std::string(c.chars, 'y'));
    auto t = Text::create("abcdefghij", "", 20);
    t->setName("title_lang");
    if (!c.autoSize) t->setTextAreaSize({100, 20});
    TR_Node(t);
    EXPECT_EQ(t->getString(), std::string(c.chars, 'y'));
    EXPECT_DOUBLE_EQ(t->getScaleX(), c.wantScaleX);
  }
}

TEST_F(TRNodeTest, WhichNodesAreTranslated) {
  translation("确定", "OK");
  const std::pair<const char*, bool> names[] = {
      {"_lang_btn_ok", true}, {"btn_ok_lang", true}, {"a_langb", true},
      {"btnLang", false},     {"_Lang_btn", false},  {"btn_ok", false},
  };
  auto root = engine::Node::create();
  for (const auto& [name, translated] : names) {
    auto b = button(name, "确定", 200, 20);
    auto t = Text::create("确定", "", 20);
    t->setName(name);
    auto holder = engine::Node::create();
    holder->addChild(b);
    holder->addChild(t);
    root->addChild(holder);
  }
  // Nodes of other kinds keep their content, whatever their names.
  auto image = engine::ImageView::create("a.png");
  image->setName("_lang_img");
  root->addChild(image);
  TR_Node(root);
  size_t i = 0;
  for (const auto& holder : root->getChildren()) {
    if (holder == image) continue;
    const auto& [name, translated] = names[i++];
    auto b = std::dynamic_pointer_cast<Button>(holder->getChildren()[0]);
    auto t = std::dynamic_pointer_cast<Text>(holder->getChildren()[1]);
    EXPECT_EQ(b->getTitleText(), translated ? "OK" : "确定") << name;
    EXPECT_EQ(t->getString(), translated ? "OK" : "确定") << name;
  }
  EXPECT_EQ(image->getRenderFile().file, "a.png");
}

TEST_F(TRNodeTest, TranslatingAgainStartsFromTheSourceText) {
  translation("确定", "OK");
  translation("OK", "wrong: a translation of a translation");
  auto b = button("_lang_btn_ok", "确定", 200, 20);
  auto t = Text::create("确定", "", 20);
  t->setName("_lang_text");
  auto root = engine::Node::create();
  root->addChild(b);
  root->addChild(t);
  TR_Node(root);
  TR_Node(root);  // the same language again: the same texts
  EXPECT_EQ(b->getTitleText(), "OK");
  EXPECT_EQ(t->getString(), "OK");
  language("cn");  // back to the source language
  TR_Node(root);
  EXPECT_EQ(b->getTitleText(), "确定");
  EXPECT_EQ(t->getString(), "确定");
  EXPECT_EQ(b->userValue<std::string>(kOriginText), "确定");
  EXPECT_EQ(t->userValue<double>(kOriginTextWidth), 40);  // two characters at font 20
}

TEST_F(TRNodeTest, TheRecordedFontSizeDrivesEveryLaterFitting) {
  // A first translation shrinks the title; a second, longer one is computed from the size
  // recorded before any translation, not from the shrunk one.
  translation("按钮", std::string(10, 'x'));
  auto b = button("_lang_btn", "按钮", 100, 40);
  TR_Node(b);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 24);
  translation("按钮", std::string(20, 'x'));
  TR_Node(b);
  // W is measured at the present size 24: 240. The step uses F = 40: floor(40 / (240 / 120))
  // = 20 (from the shrunk 24 it would be 12); then W = 200 and the scale 90 / 200.
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 20);
  EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), 0.45);
}

TEST_F(TRNodeTest, AdaptButtonUsesTheCurrentSizeWhenNothingIsRecorded) {
  auto b = button("plain", std::string(10, 'x'), 100, 40);  // W = 200
  AdaptButton(b);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 24);
  EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), 0.75);
}

}  // namespace
}  // namespace lk
