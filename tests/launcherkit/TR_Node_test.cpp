// Translating layout trees: which nodes, from which source text, and how a translation that
// grew too wide is fitted into its button or label. Text is measured by the engine's fixed
// rule (platform/engine/TextMetrics.h): an ASCII character, and a Latin, Greek or Cyrillic
// letter beyond ASCII, is half the font size wide; a mark drawn on the letter before it (a
// Thai tone mark, a Thai vowel above or below its letter) takes no room; a Thai letter
// takes 0.55 of the font size, and the other scripts their own widths; a Chinese character
// takes the full size. The cases made up here use ASCII and Chinese only, so their widths
// are whole halves of the font size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/TR.h"
#include "bootstrap/Translator/Translator.h"
#include "bootstrap/Translator/init.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/TextMetrics.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Text.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"
#include "support/ReadFile.h"
#include "support/TextRooms.h"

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

// Each fitting starts again from the node as the layout gave it, so what a text looks like
// never depends on the texts shown before it: after any history a node looks like a fresh one
// that was translated once. A long text first, then a short one, gives the short one its full
// size and width back; a longer one after a long one is fitted from the layout's font size.
TEST_F(TRNodeTest, EveryFittingStartsAgainFromTheLayoutsOwnSizeAndScale) {
  struct Case {
    const char* what;
    std::vector<size_t> history;  // ASCII characters of each translation, in turn
  };
  const Case cases[] = {
      {"long, then short", {30, 4}},
      {"squeezed only, then short", {12, 4}},
      {"long, then longer", {10, 20}},
      {"long, then back to the source language", {30, 0}},
      {"short, long, short, long", {4, 30, 4, 12}},
  };
  // 0 characters: the source language, where the text is the source itself.
  auto show = [this](size_t chars) {
    if (chars == 0) {
      language("cn");
    } else {
      language("en");
      translation("按钮", std::string(chars, 'x'));
      translation("abcdefghij", std::string(chars, 'y'));
    }
  };
  auto label = [] {
    auto t = Text::create("abcdefghij", "", 20);  // 100 wide
    t->setName("title_lang");
    t->setScaleX(0.8);  // a scale of the layout's own stays where the text fits
    return t;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = button("_lang_btn", "按钮", 100, 40);
    b->getTitleRenderer()->setScaleX(0.9);
    auto t = label();
    for (size_t chars : c.history) {
      SCOPED_TRACE(chars);
      show(chars);
      TR_Node(b);
      TR_Node(t);
      auto freshButton = button("_lang_btn", "按钮", 100, 40);
      freshButton->getTitleRenderer()->setScaleX(0.9);
      auto freshLabel = label();
      TR_Node(freshButton);
      TR_Node(freshLabel);
      EXPECT_EQ(b->getTitleText(), freshButton->getTitleText());
      EXPECT_DOUBLE_EQ(b->getTitleFontSize(), freshButton->getTitleFontSize());
      EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(),
                       freshButton->getTitleRenderer()->getScaleX());
      EXPECT_EQ(t->getString(), freshLabel->getString());
      EXPECT_DOUBLE_EQ(t->getScaleX(), freshLabel->getScaleX());
    }
  }
  // The last step of "long, then short", worked out: the layout's 40 points and 0.9.
  auto b = button("_lang_btn", "按钮", 100, 40);
  b->getTitleRenderer()->setScaleX(0.9);
  auto t = label();
  show(30);
  TR_Node(b);
  TR_Node(t);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 8);
  EXPECT_DOUBLE_EQ(t->getScaleX(), 0.4);
  show(4);
  TR_Node(b);
  TR_Node(t);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 40);
  EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), 0.9);
  EXPECT_DOUBLE_EQ(t->getScaleX(), 0.8);
  // A longer text after a shrunk one is measured at the layout's 40 points: 20 characters
  // are 400 wide, floor(40 / (400 / 120)) = 12 points, 120 wide, squeezed to 90 / 120.
  show(10);
  TR_Node(b);
  show(20);
  TR_Node(b);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 12);
  EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), 0.75);
}

TEST_F(TRNodeTest, AdaptButtonStartsFromTheRecordedSizeAndScale) {
  translation("按钮", std::string(30, 'x'));
  auto b = button("_lang_btn", "按钮", 100, 40);
  TR_Node(b);  // 8 points, squeezed
  b->setTitleText("ok");
  AdaptButton(b);
  EXPECT_DOUBLE_EQ(b->getTitleFontSize(), 40);
  EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), 1);
}

// The layouts the app ships, translated in turn by every table it ships (and, last, by the
// source language) on the same trees, as a user who switches languages sees them:
// - every node looks as it does in a fresh tree translated once with that table, so no
//   squeeze is left from a language shown before;
// - every label is drawn at its full width, and every button title at its layout's font size
//   and scale: each shipped translation fits the room its layout gives it (where that room
//   lies is checked by the next test). The measure gives a Thai word its letters' width only
//   (its vowel and tone marks take none), so a short Thai title such as "ล็อกอิน" (five
//   letters, two marks) is measured about as wide as it is drawn, not wider.
TEST_F(TRNodeTest, ShippedLayoutsKeepTheirTextsAtFullWidthInEveryShippedLanguage) {
  namespace fs = std::filesystem;
  const fs::path assets = fs::path(LK_ASSETS_DIR) / "src";
  auto readAll = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  struct Table {
    std::string name;
    std::map<std::string, std::string> entries;  // empty: the source language
  };
  std::vector<Table> tables;
  for (const char* dir : {"bootstrap/res/i18n", "launcherkit/res/i18n"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(assets / dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      auto doc = decodeJson(readAll(f));
      ASSERT_TRUE(doc && doc->is_array()) << f;
      Table t{f.filename().string(), {}};
      for (const auto& item : *doc) t.entries[item.value("text", "")] = item.value("translate", "");
      tables.push_back(std::move(t));
    }
  }
  ASSERT_GE(tables.size(), 10u);
  // The demo's hot update ships a longer chooser title; it fits the chooser's room too.
  tables.push_back({"the demo's package", {{"选择语言", "Select language (package 1.0.1)"}}});
  tables.push_back({"the source language", {}});

  auto apply = [this](const Table& t) {
    currentTranslator()->dictianary.clear();
    language(t.entries.empty() ? "cn" : "en");
    for (const auto& [text, tr] : t.entries) translation(text, tr);
  };
  // The marked nodes of a tree, in tree order.
  std::function<void(const engine::Node::Ptr&, std::vector<engine::Node::Ptr>&)> marked =
      [&](const engine::Node::Ptr& n, std::vector<engine::Node::Ptr>& out) {
        if (n->getName().find("_lang") != std::string::npos) out.push_back(n);
        for (const auto& c : n->getChildren()) marked(c, out);
      };
  size_t layouts = 0, checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(assets)) {
    if (e.path().extension() != ".csb") continue;
    ++layouts;
    const std::string doc = readAll(e.path());
    std::string error;
    auto tree = engine::LayoutLoader::parse(doc, &error);
    ASSERT_TRUE(tree) << e.path() << ": " << error;
    std::vector<engine::Node::Ptr> nodes;
    marked(tree, nodes);
    for (const auto& table : tables) {
      apply(table);
      TR_Node(tree);
      auto fresh = engine::LayoutLoader::parse(doc, &error);
      TR_Node(fresh);
      std::vector<engine::Node::Ptr> freshNodes;
      marked(fresh, freshNodes);
      ASSERT_EQ(freshNodes.size(), nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(e.path().filename().string() + " " + nodes[i]->getName() + " in " +
                     table.name);
        if (auto b = std::dynamic_pointer_cast<Button>(nodes[i])) {
          auto fb = std::dynamic_pointer_cast<Button>(freshNodes[i]);
          EXPECT_DOUBLE_EQ(b->getTitleFontSize(), fb->getTitleFontSize());
          EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), fb->getTitleRenderer()->getScaleX());
          EXPECT_DOUBLE_EQ(b->getTitleFontSize(), *b->userValue<double>(kOriginFontSize))
              << "\"" << b->getTitleText() << "\"";
          EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(),
                           *b->userValue<double>(kOriginTitleScaleX))
              << "\"" << b->getTitleText() << "\" is squeezed";
          ++checked;
        } else if (auto t = std::dynamic_pointer_cast<Text>(nodes[i])) {
          auto ft = std::dynamic_pointer_cast<Text>(freshNodes[i]);
          EXPECT_DOUBLE_EQ(t->getScaleX(), ft->getScaleX());
          EXPECT_DOUBLE_EQ(t->getScaleX(), *t->userValue<double>(kOriginScaleX))
              << "\"" << t->getString() << "\" is squeezed";
          ++checked;
        }
      }
    }
  }
  EXPECT_GE(layouts, 7u);
  EXPECT_GT(checked, 100u);
}

// Every label of a shipped layout stays inside its room however long its translation is (a
// launcher update can bring a table from elsewhere): inside the face it lies on (a button
// without its rounded ends, a popup or panel without its rim) and clear of everything else
// the layout draws, the popups' second rows and the language drop-down's row included. The
// translations tried: every length from one letter to five times the longest shipped
// translation of any text, the same for every text at once, so neighbours grow together; and
// each text's longest shipped translation written two, three and five times over, in its
// own script.
TEST_F(TRNodeTest, EveryLabelOfAShippedLayoutStaysInsideItsRoomHoweverLongItsTranslation) {
  namespace fs = std::filesystem;
  const fs::path assets = fs::path(LK_ASSETS_DIR) / "src";
  std::map<std::string, std::string> longest;  // source text -> its widest shipped translation
  for (const char* dir : {"bootstrap/res/i18n", "launcherkit/res/i18n"})
    for (const auto& e : fs::directory_iterator(assets / dir)) {
      auto doc = decodeJson(test::readFile(e.path()));
      ASSERT_TRUE(doc && doc->is_array()) << e.path();
      for (const auto& item : *doc) {
        const std::string text = item.value("text", ""), tr = item.value("translate", "");
        std::string& best = longest[text];
        if (engine::measureTextWidth(tr, 1) > engine::measureTextWidth(best, 1)) best = tr;
      }
    }
  struct Layout {
    fs::path path;
    engine::Node::Ptr tree;
    std::vector<std::shared_ptr<Text>> labels;
  };
  std::vector<Layout> layouts;
  std::set<std::string> sources;
  for (const auto& e : fs::recursive_directory_iterator(assets)) {
    if (e.path().extension() != ".csb") continue;
    std::string error;
    auto tree = engine::LayoutLoader::parse(test::readFile(e.path()), &error);
    ASSERT_TRUE(tree) << e.path() << ": " << error;
    Layout l{e.path(), tree, {}};
    std::function<void(const engine::Node::Ptr&)> walk = [&](const engine::Node::Ptr& n) {
      if (n->getName().find("_lang") != std::string::npos) {
        if (auto b = std::dynamic_pointer_cast<Button>(n)) sources.insert(b->getTitleText());
        if (auto t = std::dynamic_pointer_cast<Text>(n)) {
          sources.insert(t->getString());
          if (t->isIgnoreContentAdaptWithSize()) l.labels.push_back(t);
        }
      }
      for (const auto& c : n->getChildren()) walk(c);
    };
    walk(tree);
    layouts.push_back(std::move(l));
  }
  ASSERT_GE(layouts.size(), 7u);

  double widest = 0;  // in font sizes
  for (const auto& source : sources) {
    ASSERT_FALSE(longest[source].empty()) << "no shipped translation of " << source;
    widest = std::max(widest, engine::measureTextWidth(longest[source], 1));
  }
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> tables;
  for (size_t letters = 1; letters <= static_cast<size_t>(std::ceil(5 * widest / 0.5)); ++letters) {
    std::map<std::string, std::string> t;
    for (const auto& source : sources) t[source] = std::string(letters, 'x');
    tables.emplace_back(std::to_string(letters) + " letters", std::move(t));
  }
  for (int times : {2, 3, 5}) {
    std::map<std::string, std::string> t;
    for (const auto& source : sources) {
      std::string& tr = t[source];
      for (int i = 0; i < times; ++i) tr += (i ? " " : "") + longest[source];
    }
    tables.emplace_back("the longest shipped translations " + std::to_string(times) + " times",
                        std::move(t));
  }

  size_t checked = 0;
  for (const auto& [what, table] : tables) {
    currentTranslator()->dictianary.clear();
    for (const auto& [text, tr] : table) translation(text, tr);
    for (const auto& l : layouts) {
      TR_Node(l.tree);
      for (const auto& label : l.labels) {
        ASSERT_TRUE(label->userValue<double>(kOriginTextWidth)) << "a recorded width";
        for (const auto& fault : test::textRoomFaults(l.tree, label, test::WhichNodes::All))
          ADD_FAILURE() << l.path.filename().string() << " with " << what << ": " << fault;
        ++checked;
      }
      if (HasFailure()) return;  // one table's faults say enough
    }
  }
  EXPECT_GT(checked, 1000u);
}

// The login screen and the password popup in the languages whose letters the measure once
// judged far too wide (Thai above all): every text that fits its room is drawn at the layout's
// own scale and size, none squeezed.
TEST_F(TRNodeTest, TheLoginScreenAndThePasswordPopupKeepTheirTextsUnsqueezedInThaiAndVietnamese) {
  namespace fs = std::filesystem;
  const fs::path assets = fs::path(LK_ASSETS_DIR) / "src" / "launcherkit" / "res";
  auto readAll = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::function<void(const engine::Node::Ptr&, std::vector<engine::Node::Ptr>&)> marked =
      [&](const engine::Node::Ptr& n, std::vector<engine::Node::Ptr>& out) {
        if (n->getName().find("_lang") != std::string::npos) out.push_back(n);
        for (const auto& c : n->getChildren()) marked(c, out);
      };
  for (const char* table : {"th.json", "vi.json"}) {
    auto doc = decodeJson(readAll(assets / "i18n" / table));
    ASSERT_TRUE(doc && doc->is_array()) << table;
    currentTranslator()->dictianary.clear();
    for (const auto& item : *doc) translation(item.value("text", ""), item.value("translate", ""));
    for (const char* layout : {"LoginLayer.csb", "PasswordLoginLayer.csb"}) {
      std::string error;
      auto tree = engine::LayoutLoader::parse(readAll(assets / "studio" / "csb" / layout), &error);
      ASSERT_TRUE(tree) << layout << ": " << error;
      TR_Node(tree);
      std::vector<engine::Node::Ptr> nodes;
      marked(tree, nodes);
      ASSERT_GE(nodes.size(), 3u) << layout;
      for (const auto& n : nodes) {
        SCOPED_TRACE(std::string(layout) + " " + n->getName() + " in " + table);
        if (auto b = std::dynamic_pointer_cast<Button>(n)) {
          EXPECT_DOUBLE_EQ(b->getTitleFontSize(), *b->userValue<double>(kOriginFontSize))
              << "\"" << b->getTitleText() << "\"";
          EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(), *b->userValue<double>(kOriginTitleScaleX))
              << "\"" << b->getTitleText() << "\"";
        } else if (auto t = std::dynamic_pointer_cast<Text>(n)) {
          EXPECT_NE(t->getString(), *t->userValue<std::string>(kOriginText)) << "translated";
          EXPECT_DOUBLE_EQ(t->getScaleX(), *t->userValue<double>(kOriginScaleX))
              << "\"" << t->getString() << "\" is squeezed";
        }
      }
    }
  }
}

}  // namespace
}  // namespace lk
