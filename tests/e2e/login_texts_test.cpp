// The login screen's texts as a user of each shipped language sees them at a later start,
// once the lobby is installed: the password popup's second row (which the lobby's customer
// service adds) and the registration popup's form give every text the room it needs, texts
// far longer than ours stay on the login buttons' faces, the language drop-down's label is in
// the user's language, and the refusal boxes say what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/TR.h"
#include "bootstrap/Translator/Translator.h"
#include "bootstrap/Translator/init.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/login/LangCombo.h"
#include "platform/Host.h"
#include "platform/engine/TextMetrics.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Text.h"
#include "platform/host/AndroidHost.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoginFixture.h"
#include "support/Pictures.h"
#include "support/TextRooms.h"

namespace lk {
namespace {

using engine::Node;

// The languages the app ships a table for, and the source language.
const char* const kShippedLanguages[] = {"en", "tha", "vn", "ind", "es", "pt", "ms", "tc", "cn"};

// A later start in normal mode with the lobby installed: its chat module loads, so the login
// screen and the password popup offer customer service. The texts are translated by the
// start-up shell's translator, as in the app.
class LoginTextsTest : public test::LoginFlowTest {
 protected:
  void SetUp() override {
    LoginFlowTest::SetUp();
    modules().drop(kShellTranslatorModule);
    registerShellTranslatorModule();
    modules().require(kShellTranslatorModule);
    modules().registerLoader(lobby::kChatLayerModule,
                             [](const std::string&) { return std::any(); });
  }
  void TearDown() override {
    LoginFlowTest::TearDown();
    modules().unregisterLoader(lobby::kChatLayerModule);
  }
  // With more than one language the screen offers its drop-down, built as on entering.
  void startLater(std::vector<std::string> languages = {"en"}) {
    userDefaults().setStringForKey("Account", R"({"username":"u-5"})");
    start();
    runFrames(2);
    ASSERT_FALSE(screen()->autoLogining);
    if (languages.size() > 1) {
      env().get<ConfigParam>(kConfigParamSlot)->Language = std::move(languages);
      screen()->InitLangCombo();
    }
  }
  // What the drop-down's pick of `code` runs.
  void pickLanguage(const std::string& code) {
    env().get<SettingData>(kSettingDataSlot)->language = Tools_Base::global()->Name2Id(code);
    LauncherkitAddSearchPath();
    runFrames(2);
  }
  Node::Ptr layerNamed(const std::string& name) {
    for (const auto& c : host().director.getRunningScene()->getChildren())
      if (auto l = c->findChild(name)) return l;
    return nullptr;
  }
  test::Ink inkOf(const Node::Ptr& node) { return test::inkOfNode(picture, without, *node); }
  // Every text of `layer` as shown: none squeezed or at a smaller size than its layout's, none
  // out of its face or over another element, and the letters drawn where the measure puts
  // them (so what the boxes say holds for the picture).
  void checkTexts(const Node::Ptr& layer, const std::string& code) {
    size_t texts = 0;
    std::function<void(const Node::Ptr&)> walk = [&](const Node::Ptr& n) {
      if (!n->isVisible()) return;
      for (const auto& c : n->getChildren()) walk(c);
      SCOPED_TRACE(code + " " + test::pathOf(layer, n));
      if (auto b = std::dynamic_pointer_cast<engine::Button>(n); b && !b->getTitleText().empty()) {
        EXPECT_DOUBLE_EQ(b->getTitleFontSize(), b->userValue<double>(kOriginFontSize).value_or(0))
            << "\"" << b->getTitleText() << "\" is made smaller";
        EXPECT_DOUBLE_EQ(b->getTitleRenderer()->getScaleX(),
                         b->userValue<double>(kOriginTitleScaleX).value_or(0))
            << "\"" << b->getTitleText() << "\" is squeezed";
      } else if (auto box = std::dynamic_pointer_cast<engine::EditBox>(n)) {
        // The placeholder keeps the box's margin of 8 at each side.
        const std::string shown = box->getPlaceHolder();
        EXPECT_LE(engine::measureTextWidth(shown, box->getPlaceholderFontSize()),
                  box->getContentSize().width - 16)
            << "\"" << shown << "\" runs out of its box";
      } else if (auto t = std::dynamic_pointer_cast<engine::Text>(n);
                 t && !t->getString().empty()) {
        ++texts;
        if (t->hasUserValue(kOriginScaleX)) {
          EXPECT_DOUBLE_EQ(t->getScaleX(), *t->userValue<double>(kOriginScaleX))
              << "\"" << t->getString() << "\" is squeezed";
        }
        for (const auto& fault : test::textRoomFaults(layer, t, test::WhichNodes::Visible))
          ADD_FAILURE() << fault;
        // The letters as the font draws them, a little wider or narrower than the measure.
        const test::Ink ink = inkOf(t);
        ASSERT_GT(ink.count(), 20) << "\"" << t->getString() << "\" is drawn";
        const engine::Rect drawn{{static_cast<double>(ink.x), 720.0 - ink.y - ink.height},
                                 {static_cast<double>(ink.width), static_cast<double>(ink.height)}};
        for (const auto& fault : test::textRoomFaults(layer, t, test::WhichNodes::Visible, drawn))
          ADD_FAILURE() << "in the picture: " << fault;
      }
    };
    walk(layer);
    EXPECT_GE(texts, 4u);
  }
  bool closePopups() {
    for (int i = 0; i < 4; ++i) {
      auto close = layerNamed("RegisterLayer") ? driver->find("RegisterLayer/popup/btn_close")
                                               : driver->find("PasswordLoginLayer/popup/btn_close");
      if (!close) return true;
      driver->seconds(0.45);
      driver->tap(close);
      driver->seconds(0.6);
    }
    return !layerNamed("RegisterLayer") && !layerNamed("PasswordLoginLayer");
  }

  render::OffscreenRenderer picture{1280, 720}, without{1280, 720};
};

// The password popup and the registration popup in every shipped language, with customer
// service there: the second row holds "Remember password", "Forgot password?" and its "?"
// button side by side, and the form's labels stand beside their boxes, each at its full width.
TEST_F(LoginTextsTest, BothPopupsGiveEveryTextItsRoomInEveryShippedLanguage) {
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  startLater();
  for (const char* code : kShippedLanguages) {
    SCOPED_TRACE(code);
    pickLanguage(code);
    driver->seconds(0.45);
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
    ASSERT_TRUE(until([&] { return driver->find("PasswordLoginLayer/popup/name") != nullptr; }));
    driver->seconds(0.6);  // the popup grows in
    auto popup = layerNamed("PasswordLoginLayer");
    ASSERT_TRUE(popup);
    auto forget = popup->findChild("node_forget_passwd");
    ASSERT_TRUE(forget && forget->isVisible()) << "the lobby's customer service is there";
    EXPECT_NE(popup->findChildAs<engine::Text>("_lang_forget")->getString(), "") << dump();
    checkTexts(popup, code);
    picture.paintRunningScene();
    test::keepPicture(picture, std::string("password-popup-") + code);

    driver->seconds(0.45);
    ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/_lang_btn_register"));
    ASSERT_TRUE(
        until([&] { return driver->find("RegisterLayer/popup/Node_1/account") != nullptr; }));
    driver->seconds(0.6);
    auto form = layerNamed("RegisterLayer");
    ASSERT_TRUE(form);
    checkTexts(form, code);
    picture.paintRunningScene();
    test::keepPicture(picture, std::string("registration-popup-") + code);
    ASSERT_TRUE(closePopups()) << dump();
  }
}

// The drop-down's label says "Language" in the user's language, at its full width and clear
// of the chosen language's name beside it.
TEST_F(LoginTextsTest, TheDropDownsLabelIsInTheUsersLanguage) {
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  startLater({"en", "tha", "vn", "ind", "es", "pt", "ms", "tc", "cn"});
  ASSERT_TRUE(screen()->lang_combo) << "the drop-down is offered";
  const std::pair<const char*, const char*> words[] = {
      {"en", "Language"}, {"tha", "ภาษา"},  {"vn", "Ngôn ngữ"}, {"ind", "Bahasa"}, {"es", "Idioma"},
      {"pt", "Idioma"},   {"ms", "Bahasa"}, {"tc", "語言"},     {"cn", "语言"},
  };
  auto root = screen()->lang_combo->root();
  ASSERT_TRUE(root && root->isVisible());
  auto tips = root->findChild("tips");
  ASSERT_TRUE(tips);
  auto label = tips->findChildAs<engine::Text>("_lang_tips");
  ASSERT_TRUE(label) << "the label of the row";
  for (const auto& [code, word] : words) {
    SCOPED_TRACE(code);
    screen()->lang_combo->OnLangSelect(code);
    runFrames(2);
    EXPECT_EQ(label->getString(), word);
    EXPECT_DOUBLE_EQ(label->getScaleX(), *label->userValue<double>(kOriginScaleX));
    for (const auto& fault : test::textRoomFaults(screen(), label, test::WhichNodes::Visible))
      ADD_FAILURE() << fault;
    const test::Ink ink = inkOf(tips), name = inkOf(screen()->lang_combo->desc());
    ASSERT_GT(ink.count(), 20) << "the word is drawn";
    EXPECT_LE(ink.x + ink.width + 6, name.x) << "the word runs into the language's name";
    picture.paintRunningScene();
    test::keepPicture(picture, std::string("language-label-") + code);
  }
}

// A table from elsewhere (a launcher update can bring any) whose every text is three times as
// long as ours: in the picture, each login button's text stays on its button's face, clear of
// its rounded ends, and the drop-down's label stays clear of the language's name.
TEST_F(LoginTextsTest, OverlongTextsStayOnTheLoginButtonsFaces) {
  ASSERT_TRUE(picture.error().empty()) << picture.error();
  startLater({"en", "tha"});
  pickLanguage("en");
  auto& dictionary = currentTranslator()->dictianary;
  ASSERT_FALSE(dictionary.empty());
  for (auto& [text, tr] : dictionary) tr = tr + " " + tr + " " + tr;
  TR_Node(host().director.getRunningScene());
  runFrames(1);
  size_t checked = 0;
  for (const char* name : {"_lang_facebook", "_lang_guest", "_lang_password", "_lang_tips"}) {
    SCOPED_TRACE(name);
    auto label = screen()->findChildAs<engine::Text>(name);
    ASSERT_TRUE(label);
    EXPECT_GT(engine::measureTextWidth(label->getString(), label->getFontSize()),
              2 * label->userValue<double>(kOriginTextWidth).value_or(0))
        << "\"" << label->getString() << "\" is overlong";
    for (const auto& fault : test::textRoomFaults(screen(), label, test::WhichNodes::Visible))
      ADD_FAILURE() << fault;
    const test::Ink ink = inkOf(label);
    ASSERT_GT(ink.count(), 20) << "\"" << label->getString() << "\" is drawn";
    const engine::Rect drawn{{static_cast<double>(ink.x), 720.0 - ink.y - ink.height},
                             {static_cast<double>(ink.width), static_cast<double>(ink.height)}};
    for (const auto& fault :
         test::textRoomFaults(screen(), label, test::WhichNodes::Visible, drawn))
      ADD_FAILURE() << "in the picture: " << fault;
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
  picture.paintRunningScene();
  test::keepPicture(picture, "overlong-texts");
}

// What an English user reads when the password popup refuses a length (the popup's
// placeholders say the same) and when the Facebook login finds no Facebook on the phone: what
// to do, not only the bounds, nor a service to cancel.
TEST_F(LoginTextsTest, TheRefusalBoxesSayWhatToDoInEnglish) {
  host().app.setPlatform(bridge::TargetPlatform::Android);
  host().app.android().setMethod(
      host().app.activityClass(), "facebookLogin", "(Ljava/lang/String;I)V",
      [](bridge::AndroidHost& h,
         const std::vector<bridge::JniValue>& args) -> std::optional<bridge::JniValue> {
        h.callBack(std::get<int>(args.at(1)), "error", 3);
        std::optional<bridge::JniValue> none;  // built in place, for the sanitizer build
        none.emplace(std::in_place_type<std::monostate>);
        return none;
      });
  startLater();
  pickLanguage("en");
  driver->seconds(0.45);
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(until([&] { return !msgBoxText().empty(); })) << dump();
  EXPECT_EQ(msgBoxText(),
            "Please install Facebook first. If you do not have it, cancel and log in another way.");
  ASSERT_TRUE(tapMsgBoxOk());
  driver->frames(2);

  driver->seconds(0.45);
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
  ASSERT_TRUE(until([&] { return driver->find("PasswordLoginLayer/popup/name") != nullptr; }));
  driver->seconds(0.6);
  struct Case {
    const char* box;  // the edit box whose placeholder says the same
    const char* account;
    const char* password;
    const char* says;
  } cases[] = {
      {"PasswordLoginLayer/popup/name", "abc", "12345678", "Enter 4 to 12 characters"},
      {"PasswordLoginLayer/popup/password", "alice01", "1234567", "Enter 8 to 16 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    auto box = std::dynamic_pointer_cast<engine::EditBox>(driver->find(c.box));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getPlaceHolder(), c.says);
    for (const auto& [path, text] : {std::pair{"PasswordLoginLayer/popup/name", c.account},
                                     std::pair{"PasswordLoginLayer/popup/password", c.password}}) {
      std::dynamic_pointer_cast<engine::EditBox>(driver->find(path))->setText("");
      ASSERT_TRUE(driver->type(path, text)) << path;
    }
    driver->seconds(0.45);
    ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/_lang_btn_login"));
    EXPECT_EQ(msgBoxText(), c.says);
    ASSERT_TRUE(tapMsgBoxOk());
    driver->frames(2);
  }
}

}  // namespace
}  // namespace lk
