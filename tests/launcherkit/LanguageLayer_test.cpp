// The language screens, driven as a person would: taps on the chooser's check boxes and OK,
// and on the drop-down's button and items. Each pick stores the language and (in the chooser)
// adds the eight per-language search paths in front of what was there.
#include "launcherkit/login/LanguageLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/Translator.h"
#include "bootstrap/Translator/init.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/base/LangDef.h"
#include "launcherkit/bootstrap/init.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/login/LangCombo.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/store/UserDefaults.h"
#include "support/Pictures.h"

namespace lk {
namespace {

using engine::CheckBox;
using engine::Node;

class LanguageScreensTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    for (const char* m : {kShellTranslatorModule, kPackageTranslatorModule}) modules().drop(m);
    registerShellTranslatorModule();
    registerPackageTranslatorModules();
    modules().require(kShellTranslatorModule);
    modules().require(kPackageTranslatorModule);
    settings = std::make_shared<SettingData>();
    settings->language = 0;
    env().set(kSettingDataSlot, settings);
    env().set(kDispatcherSlot, bus);
    // The resource roots the per-language paths are built from: folders of the test's own.
    defs = MakeConstDef();
    defs->DefaultPath = writableDir + "app/";
    defs->WritablePath = writableDir + "download/";
    env().set(kConstDefSlot, defs);
    basePaths = fileUtils().getSearchPaths();
  }
  void configure(std::vector<std::string> langs) {
    auto cfg = std::make_shared<ConfigParam>();
    cfg->Language = std::move(langs);
    cfg->default_Language = 1;
    env().set(kConfigParamSlot, cfg);
  }
  std::shared_ptr<LanguageLayer> showChooser() {
    auto bottom = std::make_shared<BottomLayer>();
    env().set(BottomLayer::kGlobal, bottom);
    auto layer = bottom->Show<LanguageLayer>();
    driver->frames(1);
    return layer;
  }
  // The eight paths one pick adds, front first, for the language folder F.
  std::vector<std::string> eightPaths(const std::string& folder) const {
    std::vector<std::string> out;
    for (const char* dir : {"src/launcherkit/res/studio/", "src/launcherkit/res/",
                            "src/hall/res/studio/", "src/hall/res/"}) {
      out.push_back(defs->WritablePath + dir + folder);
      out.push_back(defs->DefaultPath + dir + folder);
    }
    return out;
  }
  // The search paths added in front of those the test began with.
  std::vector<std::string> addedPaths() const {
    const auto& now = fileUtils().getSearchPaths();
    return std::vector<std::string>(now.begin(), now.end() - static_cast<long>(basePaths.size()));
  }
  std::shared_ptr<CheckBox> box(const LanguageLayer& layer, size_t i) const {
    return layer.items().at(i).ui_check.lock();
  }
  std::vector<bool> selection(const LanguageLayer& layer) const {
    std::vector<bool> out;
    for (size_t i = 0; i < layer.items().size(); ++i) out.push_back(box(layer, i)->isSelected());
    return out;
  }
  void listen() {
    onSettings =
        Dispatcher::method([this](const Dispatcher::Owner&, const std::any&) { ++settingsEvents; });
    bus->Register(EventKey(settings), onSettings);
  }

  std::shared_ptr<SettingData> settings;
  std::shared_ptr<Dispatcher> bus = std::make_shared<Dispatcher>();
  std::shared_ptr<const_def> defs;
  std::vector<std::string> basePaths;
  Dispatcher::Method onSettings;
  int settingsEvents = 0;
};

TEST_F(LanguageScreensTest, EnteringListsTheConfiguredLanguagesAndPicksTheFirst) {
  configure({"en", "cn"});
  listen();
  auto layer = showChooser();
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->items().size(), 2u);
  EXPECT_EQ(selection(*layer), (std::vector<bool>{true, false}));
  EXPECT_EQ(layer->items()[0].node.lock()->findChildAs<engine::Text>("text")->getString(),
            "ENGLISH");
  EXPECT_EQ(layer->items()[1].node.lock()->findChildAs<engine::Text>("text")->getString(),
            "简体中文");
  EXPECT_EQ(settings->language, 2);
  EXPECT_EQ(userDefaults().getIntegerForKey("language"), 2);
  EXPECT_EQ(addedPaths(), eightPaths("en/"));
  EXPECT_EQ(settingsEvents, 1);
  EXPECT_TRUE(logged("ConfigParam:"));
  EXPECT_EQ(layer->GetSelLangId(), 2);
}

TEST_F(LanguageScreensTest, EachPickStoresTheLanguageAndAddsItsPathsInFront) {
  configure({"en", "cn", "vn"});
  listen();
  auto layer = showChooser();
  struct Step {
    size_t tap;
    std::vector<bool> selected;
    int64_t stored;
    std::vector<std::string> front;  // the newest paths; empty: nothing added
  };
  const Step steps[] = {
      {1, {false, true, false}, 1, eightPaths("")},  // "cn": no language folder
      {2, {false, false, true}, 6, eightPaths("vn/")},
      {2, {false, false, true}, 6, {}},  // the box already selected: it stays, nothing happens
      {0, {true, false, false}, 2, eightPaths("en/")},
  };
  size_t added = addedPaths().size();
  int events = settingsEvents;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tap);
    driver->tap(box(*layer, s.tap));
    EXPECT_EQ(selection(*layer), s.selected);
    EXPECT_EQ(settings->language, s.stored);
    EXPECT_EQ(userDefaults().getIntegerForKey("language"), s.stored);
    auto now = addedPaths();
    ASSERT_EQ(now.size(), added + s.front.size());  // earlier picks' paths stay behind
    EXPECT_EQ(
        std::vector<std::string>(now.begin(), now.begin() + static_cast<long>(s.front.size())),
        s.front);
    EXPECT_EQ(settingsEvents, events + (s.front.empty() ? 0 : 1));
    added = now.size();
    events = settingsEvents;
  }
}

TEST_F(LanguageScreensTest, OkCallsTheDoneCallbackAndTheLayerStays) {
  configure({"en", "tha"});
  auto layer = showChooser();
  int done = 0;
  layer->SetDoneCbk([&] { ++done; });
  driver->tap(box(*layer, 1));
  EXPECT_TRUE(driver->tap("_lang_btn_ok"));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(layer->GetSelLangId(), 7);
  EXPECT_TRUE(layer->getParent());
  EXPECT_EQ(clicksPlayed(), 1);  // the OK button plays the click, the boxes do not
}

TEST_F(LanguageScreensTest, TwentyOneLanguagesScrollToTheLastEntry) {
  std::vector<std::string> all;
  for (const auto& l : LangDef().Languages) all.push_back(l.name);
  ASSERT_EQ(all.size(), 21u);
  configure(all);
  auto layer = showChooser();
  ASSERT_EQ(layer->items().size(), 21u);
  auto list = layer->findChildAs<engine::ListView>("list");
  ASSERT_TRUE(list);
  const engine::Rect view = list->getWorldBox();
  auto last = box(*layer, 20);
  auto shows = [&](const engine::Node& n) {
    const engine::Vec2 c = engine::UiDriver::centreOf(n);
    return view.contains(c);
  };
  ASSERT_FALSE(shows(*last)) << "the last entry lies below the list's visible part";
  driver->tap(last);
  EXPECT_FALSE(last->isSelected()) << "a tap where it would be reaches nothing";
  EXPECT_EQ(settings->language, 1);

  // A person drags the list upwards until the last entry shows, then taps it.
  const engine::Vec2 mid = engine::UiDriver::centreOf(*list);
  for (int i = 0; i < 4 && !shows(*last); ++i) {
    driver->pressAt(mid);
    driver->moveTo({mid.x, mid.y + 150});
    driver->moveTo({mid.x, mid.y + 300});
    driver->release();
  }
  ASSERT_TRUE(shows(*last));
  EXPECT_EQ(list->getScrolled().y,
            list->getInnerContainerSize().height - list->getContentSize().height)
      << "scrolled to the end and no further";
  EXPECT_FALSE(shows(*box(*layer, 0))) << "the first entry has scrolled out of sight";
  driver->tap(last);
  EXPECT_TRUE(last->isSelected());
  EXPECT_EQ(settings->language, 21);
  EXPECT_EQ(layer->GetSelLang(), "bd");
}

TEST_F(LanguageScreensTest, ACodeTheTableLacks) {
  configure({"xx", "en"});
  auto layer = showChooser();
  EXPECT_EQ(layer->items()[0].node.lock()->findChildAs<engine::Text>("text")->getString(),
            "简体中文");
  EXPECT_EQ(settings->language, 2);  // stored as English while selected
  EXPECT_EQ(layer->GetSelLang(), "xx");
  EXPECT_EQ(layer->GetSelLangId(), 1);  // and taken as "cn" after OK
}

TEST_F(LanguageScreensTest, TheChooserIsTranslatedWithTheDictionaryItFound) {
  // The dictionary is not reloaded by a pick: the texts change only between "cn" and others.
  currentTranslator()->dictianary["确定"] = "OK";
  configure({"en", "cn"});
  auto layer = showChooser();
  auto ok = layer->findChildAs<engine::Button>("_lang_btn_ok");
  EXPECT_EQ(ok->getTitleText(), "OK");
  driver->tap(box(*layer, 1));
  EXPECT_EQ(ok->getTitleText(), "确定");
  driver->tap(box(*layer, 0));
  EXPECT_EQ(ok->getTitleText(), "OK");
}

// A pick of the source language draws its texts at full size, whatever squeeze the language
// before it needed: the title and the OK button of the chooser as the layout gives them.
TEST_F(LanguageScreensTest, APickOfTheSourceLanguageLeavesNoSqueeze) {
  currentTranslator()->dictianary["选择语言"] = std::string(40, 'S');  // 720 wide at 36
  currentTranslator()->dictianary["确定"] = std::string(40, 'K');      // 600 wide at 30
  configure({"en", "cn"});
  auto layer = showChooser();
  auto title = layer->findChildAs<engine::Text>("_lang_title");
  auto ok = layer->findChildAs<engine::Button>("_lang_btn_ok");
  ASSERT_TRUE(title && ok);
  EXPECT_LT(title->getScaleX(), 1);
  EXPECT_LT(ok->getTitleFontSize(), 30);
  driver->tap(box(*layer, 1));
  EXPECT_EQ(title->getString(), "选择语言");
  EXPECT_DOUBLE_EQ(title->getScaleX(), 1);
  EXPECT_EQ(ok->getTitleText(), "确定");
  EXPECT_DOUBLE_EQ(ok->getTitleFontSize(), 30);
  EXPECT_DOUBLE_EQ(ok->getTitleRenderer()->getScaleX(), 1);
}

TEST_F(LanguageScreensTest, APickReloadsTexturesFromTheLanguageFolder) {
  configure({"vn", "en", "tha"});
  const std::string file = "launcherkit/res/studio/language/btn_ok.png";
  auto place = [&](const std::string& root, const std::string& code) {
    std::string full = root + "src/launcherkit/res/studio/" + code + "/" + file;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full) << "png";
    return full;
  };
  const std::string vn = place(defs->DefaultPath, "vn");
  const std::string enDownloaded = place(defs->WritablePath, "en");
  place(defs->DefaultPath, "en");  // the packaged one, behind the downloaded one
  bool exchange = false;
  env().set(kExchangeSearchPathsSlot,
            std::make_shared<ExchangeSearchPathsFn>([&] { exchange = true; }));
  auto layer = showChooser();
  auto ok = layer->findChildAs<engine::Button>("_lang_btn_ok");
  auto bg = layer->findChildAs<engine::ImageView>("bg");
  EXPECT_EQ(ok->getNormalFullPath(), vn);
  EXPECT_TRUE(exchange);
  const std::string shipped = std::string(LK_ASSETS_DIR) + "/src/";
  EXPECT_EQ(ok->getPressedFullPath(),
            shipped + "launcherkit/res/studio/language/btn_ok_pressed.png");
  EXPECT_EQ(bg->getFullPath(), shipped + "launcherkit/res/studio/language/bg.png");
  driver->tap(box(*layer, 1));
  EXPECT_EQ(ok->getNormalFullPath(), enDownloaded);  // a downloaded file wins in its folder
  // The paths of earlier picks stay behind the new ones, so a file only the earlier
  // language has is still found there.
  driver->tap(box(*layer, 2));
  EXPECT_EQ(ok->getNormalFullPath(), enDownloaded);
}

TEST_F(LanguageScreensTest, LeavingTheSceneReleasesTheTemplate) {
  configure({"en", "cn"});
  auto layer = showChooser();
  std::weak_ptr<LanguageLayer> weak = layer;
  layer.reset();
  BottomLayer::global()->Clear();
  driver->frames(1);
  EXPECT_TRUE(weak.expired());
}

// The chooser listing every language of the table, drawn as a person would see it: each name
// is drawn (it has ink), and nowhere in it is the missing-glyph box that the first font draws
// for a character it lacks. The box is taken from the same picture: the name's label showing
// a character that no installed font has.
TEST_F(LanguageScreensTest, TheChooserDrawsEveryLanguageNameInRealLetters) {
  std::vector<std::string> codes;
  for (const auto& lang : LangDef().Languages) codes.push_back(lang.name);
  ASSERT_EQ(codes.size(), 21u);
  configure(codes);
  auto layer = showChooser();
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->items().size(), codes.size());
  auto list = layer->findChildAs<engine::ListView>("list");
  ASSERT_TRUE(list);
  render::OffscreenRenderer picture{1280, 720}, without{1280, 720}, box{1280, 720};
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  const engine::Rect view = list->getWorldBox();
  std::vector<bool> seen(codes.size(), false);
  list->jumpToTop();
  for (int page = 0; page < 10; ++page) {
    for (size_t i = 0; i < codes.size(); ++i) {
      auto text = layer->items()[i].node.lock()->findChildAs<engine::Text>("text");
      ASSERT_TRUE(text);
      const engine::Rect r = text->getWorldBox();
      if (seen[i] || r.origin.y < view.origin.y ||
          r.origin.y + r.size.height > view.origin.y + view.size.height)
        continue;  // not wholly in sight on this page
      seen[i] = true;
      const std::string name = text->getString();
      SCOPED_TRACE(codes[i] + " " + name);
      EXPECT_EQ(name, defs->DisplayNameOf(codes[i]));
      picture.paintRunningScene();
      text->setString("");
      without.paintRunningScene();
      text->setString("\U0010FFFD");
      box.paintRunningScene();
      text->setString(name);
      // The label's line and what reaches above and below it (some scripts reach far), in
      // the list's view.
      const double margin = 24;
      const double top =
          std::min(r.origin.y + r.size.height + margin, view.origin.y + view.size.height);
      const double bottom = std::max(r.origin.y - margin, view.origin.y);
      const int x = static_cast<int>(r.origin.x) - 4;
      const int y = static_cast<int>(720 - top);
      const int w = static_cast<int>(view.origin.x + view.size.width) - x;
      const int h = static_cast<int>(top - bottom);
      const test::Ink letters = test::inkBetween(picture, without, x, y, w, h);
      const test::Ink missing = test::trimmed(test::inkBetween(box, without, x, y, w, h));
      ASSERT_GT(missing.width, 4) << "the missing-glyph box is drawn";
      EXPECT_GT(letters.count(), 60) << "the name is drawn";
      EXPECT_FALSE(test::containsPattern(letters, missing)) << "a missing-glyph box in the name";
    }
    if (std::find(seen.begin(), seen.end(), false) == seen.end()) break;
    list->scrollContent({0, view.size.height / 2});
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(codes.size()))
      << "every name came into sight";
}

// The drop-down on a node of the login screen.
constexpr const char* kComboLayout = R"({"layout": 1, "root": {
  "kind": "Layout", "name": "LangCombo", "size": [300, 400], "position": [900, 300],
  "children": [
    {"kind": "Text", "name": "tips", "text": "Language"},
    {"kind": "Text", "name": "desc", "text": "", "position": [100, 370]},
    {"kind": "Button", "name": "btn_down", "size": [60, 60], "position": [260, 370]},
    {"kind": "ListView", "name": "lang_list", "size": [300, 320], "anchor": [0, 0],
     "children": [
       {"kind": "Layout", "name": "item", "size": [300, 50], "touchEnabled": true,
        "children": [{"kind": "Text", "name": "desc", "text": "", "position": [150, 25]}]}
     ]}
  ]}})";

class LangComboTest : public LanguageScreensTest {
 protected:
  void SetUp() override {
    LanguageScreensTest::SetUp();
    std::string error;
    node = engine::LayoutLoader::parse(kComboLayout, &error);
    ASSERT_TRUE(node) << error;
    scene->addChild(node);
    combo = LangCombo::create();
    combo->OnLangChanged = [this] { ++changed; };
  }
  std::string shown() const { return combo->desc()->getString(); }
  Node::Ptr item(size_t i) const { return combo->lang_list()->getItems().at(i); }

  Node::Ptr node;
  std::shared_ptr<LangCombo> combo;
  int changed = 0;
};

TEST_F(LangComboTest, ShowsTheCurrentLanguageAndListsTheConfiguredOnes) {
  configure({"en", "vn", "xx"});
  const std::pair<int64_t, const char*> cases[] = {
      {6, "Tiếng Việt"}, {0, "简体中文"}, {99, "简体中文"}};
  for (const auto& [id, name] : cases) {
    settings->language = id;
    combo->InitNode(node);
    EXPECT_EQ(shown(), name) << id;
  }
  EXPECT_FALSE(combo->lang_list()->isVisible());
  ASSERT_EQ(combo->lang_list()->getItems().size(), 3u);
  EXPECT_EQ(item(0)->findChildAs<engine::Text>("desc")->getString(), "ENGLISH");
  EXPECT_EQ(item(2)->findChildAs<engine::Text>("desc")->getString(), "简体中文");
}

TEST_F(LangComboTest, TheButtonOpensAndClosesAndAPickIsStored) {
  configure({"en", "vn"});
  settings->language = 2;
  combo->InitNode(node);
  EXPECT_TRUE(driver->tap("LangCombo/btn_down"));
  EXPECT_TRUE(combo->lang_list()->isVisible());
  EXPECT_TRUE(driver->tap("LangCombo/btn_down"));
  EXPECT_FALSE(combo->lang_list()->isVisible());

  const std::pair<size_t, int64_t> picks[] = {{1, 6}, {1, 6}, {0, 2}};  // the same one twice
  int n = 0;
  for (const auto& [i, id] : picks) {
    driver->tap("LangCombo/btn_down");
    driver->tap(item(i));
    EXPECT_FALSE(combo->lang_list()->isVisible());
    EXPECT_EQ(settings->language, id);
    EXPECT_EQ(userDefaults().getIntegerForKey("language"), id);
    EXPECT_EQ(changed, ++n);
  }
  EXPECT_EQ(shown(), "ENGLISH");
  // The drop-down leaves the search paths to its owner.
  EXPECT_TRUE(addedPaths().empty());
}

TEST_F(LangComboTest, AHiddenListTakesNoTap) {
  configure({"en", "vn"});
  settings->language = 2;
  combo->InitNode(node);
  driver->tap(item(1));
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(settings->language, 2);
}

}  // namespace
}  // namespace lk
