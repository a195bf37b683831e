// The login screen as a person sees it, from the layouts and pictures the app ships: every
// picture a layout or the screen names is found in every language and is a real picture, the
// language drop-down can be read and its chosen name fits its row, the exit button does not
// show the chooser's tick, every button is drawn at its picture's size, a button without words
// has a picture of its own, the drop-down's button shows an arrow, and the logo keeps its
// shape.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "bootstrap/ConfigParam.h"
#include "launcherkit/base/LangDef.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/login/LangCombo.h"
#include "launcherkit/login/LoginLayer.h"
#include "platform/engine/Image.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/OffscreenRenderer.h"
#include "support/Pictures.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using engine::Node;

const std::string kAssets = std::string(LK_ASSETS_DIR) + "/";
const std::string kLoginLayout = LoginLayer::kLayout;

std::vector<std::string> allLanguageCodes() {
  std::vector<std::string> codes;
  for (const auto& lang : LangDef().Languages) codes.push_back(lang.name);
  return codes;
}

// What is wrong with the picture at `fullPath` as something to show: "" when it is a real
// picture (decodes, at least 16 pixels each way, and more than one colour in it).
std::string pictureFault(const std::string& fullPath) {
  std::string error;
  auto image = engine::decodeImage(fullPath, &error);
  if (!image) return "does not decode: " + error;
  if (image->width() < 16 || image->height() < 16)
    return "a placeholder of " + std::to_string(image->width()) + "x" +
           std::to_string(image->height());
  const SDL_Surface* s = image->surface();
  const auto* first = static_cast<const uint8_t*>(s->pixels);
  for (int y = 0; y < s->h; ++y) {
    const auto* row = first + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (std::memcmp(row + x * 4, first, 4) != 0) return "";
  }
  return "one colour only";
}

bool samePixels(const std::string& a, const std::string& b) {
  auto ia = engine::decodeImage(a, nullptr), ib = engine::decodeImage(b, nullptr);
  if (!ia || !ib || ia->width() != ib->width() || ia->height() != ib->height()) return false;
  for (int y = 0; y < ia->height(); ++y)
    if (std::memcmp(static_cast<const uint8_t*>(ia->surface()->pixels) + y * ia->surface()->pitch,
                    static_cast<const uint8_t*>(ib->surface()->pixels) + y * ib->surface()->pitch,
                    static_cast<size_t>(ia->width()) * 4) != 0)
      return false;
  return true;
}

// Every picture name (a text ending in ".png") in the layouts the app ships.
std::set<std::string> picturesTheLayoutsName() {
  std::set<std::string> names;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    if (j.is_object() || j.is_array()) {
      for (const auto& v : j) walk(v);
    } else if (j.is_string()) {
      const auto& s = j.get_ref<const std::string&>();
      if (s.size() > 4 && s.ends_with(".png")) names.insert(s);
    }
  };
  for (const auto& e : fs::recursive_directory_iterator(kAssets + "src"))
    if (e.path().extension() == ".csb") {
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      walk(nlohmann::json::parse(text.str()));
    }
  return names;
}

class LoginLookTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    settings = std::make_shared<SettingData>();
    env().set(kSettingDataSlot, settings);
    defs = MakeConstDef();
    defs->DefaultPath = kAssets;
    defs->WritablePath = writableDir + "download/";
    env().set(kConstDefSlot, defs);
  }
  // The search paths of the login screen in `code`: the app's own (main.cpp), then the
  // package's per-language folders in front.
  void loginSearchPaths(const std::string& code) {
    fileUtils().setSearchPaths({kAssets + "src/", kAssets});
    AddLanguageSearchPaths(code);
  }
  // The shipped login layout on the scene, its drop-down worked by the real `LangCombo`
  // offering `codes`, as the login screen builds it.
  void showLoginLayout(const std::vector<std::string>& codes) {
    auto cfg = std::make_shared<ConfigParam>();
    cfg->Language = codes;
    env().set(kConfigParamSlot, cfg);
    settings->language = LangDef::LANG_EN;
    screen = engine::LayoutLoader::createNode(kLoginLayout);
    ASSERT_TRUE(screen);
    scene->addChild(screen);
    root = screen->findChild("LangCombo");
    ASSERT_TRUE(root);
    root->setVisible(true);
    combo = LangCombo::create();
    combo->InitNode(root);
  }
  test::Ink inkOf(const Node::Ptr& node) { return test::inkOfNode(picture, without, *node); }

  std::shared_ptr<SettingData> settings;
  std::shared_ptr<const_def> defs;
  Node::Ptr screen, root;
  std::shared_ptr<LangCombo> combo;
  render::OffscreenRenderer picture{1280, 720}, without{1280, 720};
};

// Every picture a shipped layout names, and the password button's two looks, found through
// the login screen's search paths in each of the 21 languages, are real pictures of the app.
TEST_F(LoginLookTest, EveryNamedPictureIsFoundInEveryLanguageAndIsARealPicture) {
  auto names = picturesTheLayoutsName();
  ASSERT_TRUE(names.contains("launcherkit/res/studio/language/btn_ok.png"));
  names.insert(LoginLayer::kPasswordLook);
  names.insert(LoginLayer::kPasswordLookNone);
  const auto codes = allLanguageCodes();
  ASSERT_EQ(codes.size(), 21u);
  for (const auto& code : codes) {
    loginSearchPaths(code);
    for (const auto& name : names) {
      SCOPED_TRACE(code + ": " + name);
      const std::string full = fileUtils().fullPathForFilename(name);
      ASSERT_FALSE(full.empty()) << "not found";
      EXPECT_EQ(full.rfind(kAssets, 0), 0u) << full;
      EXPECT_EQ(pictureFault(full), "");
    }
  }
}

TEST_F(LoginLookTest, NoPlaceholderPictureShips) {
  int pictures = 0;
  for (const auto& e : fs::recursive_directory_iterator(kAssets))
    if (e.path().extension() == ".png") {
      ++pictures;
      EXPECT_EQ(pictureFault(e.path().string()), "") << e.path();
    }
  EXPECT_GT(pictures, 10);
}

// The drop-down opened with every language: each name is drawn in a colour that stands out
// from the panel behind it, and lies inside the list, away from its edges.
TEST_F(LoginLookTest, TheDropDownsNamesAreReadableOnTheirPanelAndFitIt) {
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  const auto codes = allLanguageCodes();
  showLoginLayout(codes);
  ASSERT_TRUE(driver->tap("LoginLayer/LangCombo/btn_down"));
  auto list = combo->lang_list();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->getItems().size(), codes.size());
  const engine::Rect view = list->getWorldBox();
  std::vector<bool> seen(codes.size(), false);
  list->jumpToTop();
  for (int page = 0; page < 12; ++page) {
    for (size_t i = 0; i < codes.size(); ++i) {
      auto text = list->getItems()[i]->findChildAs<engine::Text>("desc");
      ASSERT_TRUE(text);
      const engine::Rect r = text->getWorldBox();
      if (seen[i] || r.origin.y < view.origin.y ||
          r.origin.y + r.size.height > view.origin.y + view.size.height)
        continue;  // not wholly in sight on this page
      seen[i] = true;
      SCOPED_TRACE(codes[i] + " " + text->getString());
      EXPECT_GE(r.origin.x, view.origin.x + 8) << "runs over the panel's left edge";
      EXPECT_LE(r.origin.x + r.size.width, view.origin.x + view.size.width - 8)
          << "runs over the panel's right edge";
      const test::Ink ink = inkOf(text);
      ASSERT_GT(ink.count(), 30) << "the name is drawn";
      double best = 1;
      for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
          if (ink.at(x, y))
            best = std::max(best, test::contrastRatio(picture.pixel(ink.x + x, ink.y + y),
                                                      without.pixel(ink.x + x, ink.y + y)));
      EXPECT_GE(best, 4.5) << "the letters hardly stand out from the panel";
    }
    if (std::find(seen.begin(), seen.end(), false) == seen.end()) break;
    list->scrollContent({0, view.size.height / 2});
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(codes.size()))
      << "every name came into sight";
}

// The chosen language's name, in each of the 21, lies between the word "Language" and the
// box button, touching neither.
TEST_F(LoginLookTest, TheChosenNameFitsBetweenTheWordLanguageAndTheBox) {
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  const auto codes = allLanguageCodes();
  showLoginLayout(codes);
  auto tips = root->findChild("tips");
  auto box = root->findChild("btn_down");
  ASSERT_TRUE(tips && box);
  const test::Ink word = inkOf(tips);
  ASSERT_GT(word.width, 40) << "\"Language\" is drawn";
  const engine::Rect b = box->getWorldBox();
  const int gap = 6;
  for (const auto& code : codes) {
    combo->OnLangSelect(code);
    auto desc = combo->desc();
    SCOPED_TRACE(code + " " + desc->getString());
    ASSERT_EQ(desc->getString(), defs->DisplayNameOf(code));
    const test::Ink name = inkOf(desc);
    ASSERT_GT(name.count(), 30) << "the name is drawn";
    EXPECT_GE(name.x, word.x + word.width + gap) << "runs over \"Language\"";
    EXPECT_LE(name.x + name.width, static_cast<int>(b.origin.x) - gap) << "runs under the box";
    // On the same line as the word, so the two read as one row.
    EXPECT_LT(std::abs((name.y + name.height / 2) - (word.y + word.height / 2)), 12);
  }
}

TEST_F(LoginLookTest, TheExitButtonDoesNotShowTheChoosersTick) {
  auto login = engine::LayoutLoader::createNode(kLoginLayout);
  auto chooser = engine::LayoutLoader::createNode("launcherkit/res/studio/csb/LanguageLayer.csb");
  ASSERT_TRUE(login && chooser);
  auto exit = login->findChildAs<engine::Button>("btn_return");
  auto check = chooser->findChildAs<engine::CheckBox>("check");
  ASSERT_TRUE(exit && check);
  const std::string quit = exit->getNormalFullPath(), tick = check->getCrossFullPath();
  ASSERT_FALSE(quit.empty());
  ASSERT_FALSE(tick.empty());
  EXPECT_NE(fs::weakly_canonical(quit), fs::weakly_canonical(tick));
  EXPECT_FALSE(samePixels(quit, tick)) << "the same picture under another name";
  EXPECT_EQ(pictureFault(quit), "");
}

// Every button below `node`, at any depth.
std::vector<std::shared_ptr<engine::Button>> buttonsBelow(const Node::Ptr& node) {
  std::vector<std::shared_ptr<engine::Button>> out;
  std::function<void(const Node::Ptr&)> walk = [&](const Node::Ptr& n) {
    if (auto b = std::dynamic_pointer_cast<engine::Button>(n)) out.push_back(b);
    for (const auto& c : n->getChildren()) walk(c);
  };
  walk(node);
  return out;
}

// Whether a button says what it does in words: a title, or a text of its own on it.
bool hasWords(const engine::Button& b) {
  if (!b.getTitleText().empty()) return true;
  for (const auto& c : b.getChildren())
    if (auto t = std::dynamic_pointer_cast<engine::Text>(c); t && !t->getString().empty())
      return true;
  return false;
}

// Each button of the login screen is drawn at the size of the picture it shows, so no face
// is stretched or squeezed out of its shape, in the languages with folders of their own and
// in the one without.
TEST_F(LoginLookTest, EveryLoginButtonIsDrawnAtItsPicturesOwnSize) {
  for (const char* code : {"en", "tha", "cn"}) {
    loginSearchPaths(code);
    auto login = engine::LayoutLoader::createNode(kLoginLayout);
    ASSERT_TRUE(login);
    const auto buttons = buttonsBelow(login);
    ASSERT_GE(buttons.size(), 6u);
    for (const auto& b : buttons) {
      SCOPED_TRACE(std::string(code) + ": " + b->getName() + " " + b->getNormalFullPath());
      auto image = engine::decodeImage(b->getNormalFullPath(), nullptr);
      ASSERT_TRUE(image) << "shows a picture";
      const engine::Rect drawn = b->getWorldBox();
      EXPECT_NEAR(drawn.size.width, image->width(), 0.5);
      EXPECT_NEAR(drawn.size.height, image->height(), 0.5);
    }
  }
}

// The buttons of the login screen's popups keep their pictures' shape (a picture may be drawn
// smaller or larger, but not wider or taller than it is).
TEST_F(LoginLookTest, ThePopupsButtonsKeepTheirPicturesShape) {
  loginSearchPaths("en");
  for (const char* layout : {"launcherkit/res/studio/csb/PasswordLoginLayer.csb",
                             "launcherkit/res/studio/csb/RegisterLayer.csb"}) {
    auto popup = engine::LayoutLoader::createNode(layout);
    ASSERT_TRUE(popup) << layout;
    for (const auto& b : buttonsBelow(popup)) {
      SCOPED_TRACE(std::string(layout) + ": " + b->getName() + " " + b->getNormalFullPath());
      auto image = engine::decodeImage(b->getNormalFullPath(), nullptr);
      ASSERT_TRUE(image) << "shows a picture";
      const engine::Rect drawn = b->getWorldBox();
      ASSERT_GT(drawn.size.height, 0);
      const double want = static_cast<double>(image->width()) / image->height();
      EXPECT_NEAR(drawn.size.width / drawn.size.height, want, want * 0.02)
          << drawn.size.width << "x" << drawn.size.height;
    }
  }
}

// A button without words is known by its picture alone, so on the login screen and its
// popups none shows the chooser's check box or tick, nor the picture of a button with another
// name (buttons of one name do one thing: the service buttons of the screen and the password
// popup, the close buttons of the two popups).
TEST_F(LoginLookTest, AButtonWithoutWordsShowsAPictureOfItsOwn) {
  loginSearchPaths("en");
  auto login = engine::LayoutLoader::createNode(kLoginLayout);
  auto popup =
      engine::LayoutLoader::createNode("launcherkit/res/studio/csb/PasswordLoginLayer.csb");
  auto chooser = engine::LayoutLoader::createNode("launcherkit/res/studio/csb/LanguageLayer.csb");
  auto registration =
      engine::LayoutLoader::createNode("launcherkit/res/studio/csb/RegisterLayer.csb");
  ASSERT_TRUE(login && popup && chooser && registration);
  auto check = chooser->findChildAs<engine::CheckBox>("check");
  ASSERT_TRUE(check);
  auto buttons = buttonsBelow(login);
  for (const auto& more : {popup, registration})
    for (const auto& b : buttonsBelow(more)) buttons.push_back(b);
  int wordless = 0;
  for (const auto& b : buttons) {
    if (hasWords(*b)) continue;
    ++wordless;
    const std::string mine = b->getNormalFullPath();
    SCOPED_TRACE(b->getName() + " " + mine);
    ASSERT_EQ(pictureFault(mine), "");
    EXPECT_FALSE(samePixels(mine, check->getBackFullPath())) << "the check box's picture";
    EXPECT_FALSE(samePixels(mine, check->getCrossFullPath())) << "the chooser's tick";
    for (const auto& other : buttons) {
      if (other->getName() == b->getName()) continue;
      EXPECT_FALSE(samePixels(mine, other->getNormalFullPath()))
          << "the picture of " << other->getName();
    }
  }
  // The screen's service, exit and drop-down buttons, the password popup's close and service
  // buttons, the registration popup's close button.
  EXPECT_EQ(wordless, 6);
}

// The drop-down's button shows an arrow pointing down: in the middle of its face, away from
// its rim, a shape much darker than the face, widest at its top and narrowing row by row to
// a point, centred left to right.
TEST_F(LoginLookTest, TheDropDownButtonShowsAnArrowPointingDown) {
  loginSearchPaths("en");
  auto login = engine::LayoutLoader::createNode(kLoginLayout);
  ASSERT_TRUE(login);
  auto down = login->findChildAs<engine::Button>("btn_down");
  ASSERT_TRUE(down);
  auto image = engine::decodeImage(down->getNormalFullPath(), nullptr);
  ASSERT_TRUE(image) << down->getNormalFullPath();
  const SDL_Surface* s = image->surface();
  const int w = s->w, h = s->h;
  auto at = [&](int x, int y) {
    const auto* p =
        static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch + x * 4;
    return test::Rgba{p[0], p[1], p[2], p[3]};
  };
  auto luma = [](test::Rgba c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
  // The face: the brightest tenth of the inner part's opaque pixels.
  const int x0 = w / 6, x1 = w - w / 6, y0 = h / 6, y1 = h - h / 6;
  std::vector<double> inner;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (at(x, y).a > 200) inner.push_back(luma(at(x, y)));
  ASSERT_GT(inner.size(), static_cast<size_t>((x1 - x0) * (y1 - y0) / 2)) << "a solid face";
  std::sort(inner.begin(), inner.end());
  const double face = inner[inner.size() * 9 / 10];
  struct Row {
    int y, left, right;
  };
  std::vector<Row> rows;
  for (int y = y0; y < y1; ++y) {
    Row r{y, w, -1};
    for (int x = x0; x < x1; ++x)
      if (at(x, y).a > 200 && luma(at(x, y)) < face * 0.5) {
        r.left = std::min(r.left, x);
        r.right = x;
      }
    if (r.right >= 0) rows.push_back(r);
  }
  ASSERT_GE(static_cast<int>(rows.size()), h / 6) << "a dark shape in the middle of the face";
  EXPECT_EQ(rows.back().y - rows.front().y + 1, static_cast<int>(rows.size())) << "in one piece";
  const int top = rows.front().right - rows.front().left + 1;
  const int point = rows.back().right - rows.back().left + 1;
  EXPECT_GE(top, w / 4) << "wide at the top";
  EXPECT_GE(top, 3 * point) << "pointed at the bottom";
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(rows[i].y));
    if (i > 0) {
      EXPECT_LE(rows[i].right - rows[i].left, rows[i - 1].right - rows[i - 1].left)
          << "narrower going down";
    }
    EXPECT_NEAR((rows[i].left + rows[i].right + 1) / 2.0, w / 2.0, 1.5) << "centred";
  }
}

// The logo of each screen is drawn at its picture's own width-to-height ratio.
TEST_F(LoginLookTest, TheLogosKeepTheirShape) {
  for (const char* layout : {LoginLayer::kLayout, "bootstrap/res/csb/Download.csb"}) {
    SCOPED_TRACE(layout);
    auto node = engine::LayoutLoader::createNode(layout);
    ASSERT_TRUE(node);
    auto logo = node->findChildAs<engine::ImageView>("logo");
    ASSERT_TRUE(logo);
    auto image = engine::decodeImage(logo->getFullPath(), nullptr);
    ASSERT_TRUE(image);
    const engine::Rect drawn = logo->getWorldBox();
    ASSERT_GT(drawn.size.height, 0);
    const double want = static_cast<double>(image->width()) / image->height();
    EXPECT_NEAR(drawn.size.width / drawn.size.height, want, want * 0.01)
        << drawn.size.width << "x" << drawn.size.height << " for a picture of " << image->width()
        << "x" << image->height();
  }
}

}  // namespace
}  // namespace lk
