// The login flows end to end against the login-server stand-in on loopback: the first start,
// the remembered logins, refusals, the Facebook login, the popups and the customer service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/LoginFixture.h"
#include "catalog/Message.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LobbyService.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/store/CredentialStore.h"
#include "platform/assets/AssetFiles.h"
#include "platform/store/UserDefaults.h"
#include "support/SecretSession.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Text.h"
#include "bootstrap/Translator/init.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/data/SettingData.h"

namespace lk {
namespace {

using test::LoginFlowTest;

const char* const kNetFail = "网络连接失败，请重试";

TEST_F(LoginFlowTest, TheFirstStartLogsInAsAGuestAtOnce) {
  start();
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), 0);
  EXPECT_EQ((*reqs[0])["account"].asString(), "");
  EXPECT_EQ((*reqs[0])["password"].asString(), "");
  EXPECT_EQ((*reqs[0])["packageName"].asString(), "com.test.launcher");
  EXPECT_TRUE(data()->IsAutoLogin());
  EXPECT_EQ(userDefaults().getIntegerForKey("login_type", -1), 0);
  EXPECT_TRUE(screen()->autoLogining);
  EXPECT_FALSE(screen()->btn_guest.lock()->isVisible());
  EXPECT_EQ(msgBoxText(), "");
  // The strip was shown with its tips while the request was out.
  bool tipsShown = false;
  for (const auto& s : screens)
    if (s.find("正在检查版本信息...") != std::string::npos) tipsShown = true;
  EXPECT_TRUE(tipsShown);
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

using test::LoginFlowTest;

// A start with a saved record: the login type, the auto-login flag, the record under
// "Account" and, when given, the remembered password in the credential store.
void saveLogin(int64_t type, bool autoLogin, const nlohmann::json& account,
               const std::string& password = "") {
  userDefaults().setIntegerForKey("login_type", type);
  userDefaults().setBoolForKey("auto_login", autoLogin);
  userDefaults().setStringForKey("Account", account.dump());
  if (!password.empty()) {
    ASSERT_TRUE(credentialStore().write(kRememberedPasswordKey, password));
  }
}

nlohmann::json withAccounts(nlohmann::json accounts) {
  auto c = LoginFlowTest::standInConfig();
  c["accounts"] = std::move(accounts);
  return c;
}

bool normalMode(const std::shared_ptr<LoginLayer>& s) {
  return s && !s->autoLogining && s->btn_guest.lock()->isVisible() &&
         s->btn_password.lock()->isVisible();
}

TEST_F(LoginFlowTest, ARememberedPasswordLogsInByItself) {
  saveLogin(LoginData::TYPE::PWD, true, {{"acc_name", "alice01"}, {"username", "u-1"}},
            "Alice-Pass-1");
  start(withAccounts({{"alice01", {{"password", "Alice-Pass-1"}}}}));
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), 2);
  EXPECT_EQ((*reqs[0])["account"].asString(), "alice01");
  EXPECT_EQ((*reqs[0])["password"].asString(), "Alice-Pass-1");
  // The stored record still has no password in it.
  EXPECT_EQ(userDefaults().getStringForKey("Account").find("Alice-Pass-1"), std::string::npos);
}

TEST_F(LoginFlowTest, WithoutARememberedPasswordTheScreenWaitsForTheUser) {
  saveLogin(LoginData::TYPE::PWD, true, {{"acc_name", "alice01"}});
  start();
  runFrames(30);
  EXPECT_TRUE(normalMode(screen()));
  EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
}

TEST_F(LoginFlowTest, ASavedFacebookIdLogsInWithoutAskingForAToken) {
  saveLogin(LoginData::TYPE::FACKBOOK, true, {{"fbid", "fb-9"}, {"username", "u-9"}});
  auto c = standInConfig();
  c["facebook"] = {{"ids", {{"fb-9", "ok"}}}};
  start(c);
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), 1);
  EXPECT_EQ((*reqs[0])["account"].asString(), "fb-9");
  EXPECT_TRUE(received("PKG_Client_Login_ClientVerificationFacebook").empty());
  EXPECT_EQ(FacebookSingle::global()->getCurrentFbid(), "fb-9");
}

TEST_F(LoginFlowTest, RefusedAutoLoginsGoBackToNormalModeAfterOk) {
  struct Case {
    const char* name;
    nlohmann::json rule;
  } cases[] = {
      {"wrong credentials", "wrong"},
      {"code -113", {{"error", -113}}},
      {"another code", {{"error", -55}, {"message", "banned"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto config = standInConfig();
    config["guest"] = c.rule;
    start(config);
    ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
    EXPECT_TRUE(screen()->autoLogining);
    ASSERT_TRUE(tapMsgBoxOk());
    EXPECT_TRUE(normalMode(screen()));
    EXPECT_FALSE(host().director.isEnded());
  }
  EXPECT_TRUE(logged("PKG_Client_Login_GetServerVersionInfo PKG_Generic_Error\nmessage:banned\n"
                     "number:-55"));
}

TEST_F(LoginFlowTest, CodeMinusSixEndsTheAppAfterOk) {
  auto config = standInConfig();
  config["guest"] = {{"error", -6}};
  start(config);
  ASSERT_TRUE(until([&] { return msgBoxText() == "服务器未响应"; })) << dump();
  EXPECT_FALSE(host().director.isEnded());
  ASSERT_TRUE(tapMsgBoxOk());
  EXPECT_TRUE(host().director.isEnded());
}

TEST_F(LoginFlowTest, NoUsableAnswerShowsTheNetworkBoxAndItsOkGivesTheButtonsBack) {
  struct Case {
    const char* name;
    nlohmann::json rule;
  } cases[] = {
      {"a bare number as the hot-update text", {{"info", "12"}}},
      {"text that is not JSON", {{"info", "{not json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto config = standInConfig();
    config["guest"] = c.rule;
    start(config);
    ASSERT_TRUE(until([&] { return msgBoxText() == kNetFail; })) << dump();
    EXPECT_FALSE(accepted());
    ASSERT_TRUE(tapMsgBoxOk());
    EXPECT_TRUE(normalMode(screen()));
  }
}

TEST_F(LoginFlowTest, ASilentServerEndsInTheNetworkBoxAtTheTimeOut) {
  auto config = standInConfig();
  config["silent"] = {"PKG_Client_Login_GetServerVersionInfo"};
  start(config);
  ASSERT_TRUE(until([&] { return !received("PKG_Client_Login_GetServerVersionInfo").empty(); }));
  // The request waits its 10 s on the clock, then the strip's half second.
  ASSERT_TRUE(until([&] { return msgBoxText() == kNetFail; }, 60 * 12)) << dump();
  EXPECT_TRUE(logged("PKG_Client_Login_GetServerVersionInfo got no answer"));
}

// The version label reads the launcher package's entry of the local hot-update record, which
// the screen's fresh record has from hotfix.json; the server table is still empty then.
TEST_F(LoginFlowTest, TheVersionLabelShowsTheRecordedLauncherVersionInNormalModeOnly) {
  struct Case {
    const char* name;
    nlohmann::json record;
    const char* text;
  } cases[] = {
      {"a recorded version",
       {{"launcherkit", {{"version", "1.0.1"}, {"is_checked_md5", true}}},
        {"hall", {{"version", "2.0.0"}}}},
       "v1.0.1"},
      {"an entry without a version", {{"launcherkit", {{"url", "http://127.0.0.1:9/"}}}}, ""},
      {"no entry", {{"hall", {{"version", "2.0.0"}}}}, ""},
  };
  auto label = [&] { return screen()->version_label.lock(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(assets::writeWholeFile(writableDir + "hotfix.json", c.record.dump()));
    // A saved password login without a remembered password: the screen opens in normal mode.
    saveLogin(LoginData::TYPE::PWD, true, {{"acc_name", "alice01"}});
    start();
    runFrames(2);
    ASSERT_TRUE(normalMode(screen()));
    ASSERT_TRUE(label());
    EXPECT_EQ(label()->getString(), c.text);
    EXPECT_TRUE(label()->isVisible());
  }

  // Auto-login mode hides it; the refused auto-login's OK shows it again, with the same text.
  TearDown();
  SetUp();
  ASSERT_TRUE(assets::writeWholeFile(writableDir + "hotfix.json", cases[0].record.dump()));
  auto config = standInConfig();
  config["guest"] = "wrong";
  start(config);
  ASSERT_TRUE(screen()->autoLogining);
  ASSERT_TRUE(label());
  EXPECT_FALSE(label()->isVisible());
  ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
  EXPECT_FALSE(label()->isVisible());
  ASSERT_TRUE(tapMsgBoxOk());
  ASSERT_TRUE(normalMode(screen()));
  ASSERT_TRUE(label());
  EXPECT_TRUE(label()->isVisible());
  EXPECT_EQ(label()->getString(), "v1.0.1");
}

// The version-info login leaves the strip's bar full and hides the strip; what shows it next
// (the lobby update, in the same frame) must not see the bar run back down, nor a full
// percent beside the empty bar.
TEST_F(LoginFlowTest, HidingTheStripEmptiesItsBarAtOnce) {
  saveLogin(LoginData::TYPE::PWD, true, {{"acc_name", "alice01"}});
  start();
  runFrames(2);
  auto s = screen();
  ASSERT_TRUE(normalMode(s));
  s->ShowLoadingNode(true);
  s->SetLoadingPercent(100);
  runFrames(30);
  auto bar = s->loading_layer->loadingBar();
  ASSERT_NEAR(bar->getPercent(), 100, 0.5);
  s->ShowLoadingNode(false);
  EXPECT_FALSE(s->loading_layer->isVisible());
  EXPECT_DOUBLE_EQ(bar->getPercent(), 0);
  s->ShowLoadingNode(true);
  EXPECT_EQ(s->loading_layer->percent()->getString(), "0%") << "drawn so in this frame";
  for (int frame = 0; frame < 30; ++frame) {
    runFrames(1);
    ASSERT_DOUBLE_EQ(bar->getPercent(), 0) << "frame " << frame;
  }
  EXPECT_EQ(s->loading_layer->percent()->getString(), "0%");
}

TEST(CheckValidJson, ObjectsAndArraysOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"{}", true},       {"[]", true},    {R"({"url":"x","modules":{}})", true},
      {"[1,2]", true},    {"12", false},   {"\"text\"", false},
      {"true", false},    {"null", false}, {"", false},
      {"{\"a\":", false}, {"account_or_password_error", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(LoginLayer::CheckValidJson(text), valid) << text;
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

using test::LoginFlowTest;

// A start in normal mode: a record that is not the first start's, no auto-login.
class LoginPopupsTest : public LoginFlowTest {
 protected:
  void startNormal(nlohmann::json config = standInConfig()) {
    userDefaults().setStringForKey("Account", R"({"username":"u-5"})");
    start(std::move(config));
    runFrames(2);
    ASSERT_FALSE(screen()->autoLogining);
  }
  void openPasswordPopup() {
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
    ASSERT_TRUE(until([&] { return driver->find("PasswordLoginLayer/popup/name") != nullptr; }));
    driver->seconds(0.6);  // the popup grows in
  }
  void openRegisterPopup() {
    openPasswordPopup();
    ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/_lang_btn_register"));
    ASSERT_TRUE(until([&] { return driver->find("RegisterLayer/popup/Node_1/account") != nullptr; }));
    driver->seconds(0.6);
  }
  // Types into a box of a popup, first emptying it.
  void fill(const std::string& path, const std::string& text) {
    auto box = std::dynamic_pointer_cast<engine::EditBox>(driver->find(path));
    ASSERT_TRUE(box) << path;
    box->setText("");
    if (!text.empty()) {
      ASSERT_TRUE(driver->type(path, text)) << path;
    }
  }
  // Waits out the buttons' debounce and taps.
  void tapAfterDebounce(const std::string& path) {
    driver->seconds(0.45);
    ASSERT_TRUE(driver->tap(path)) << path;
  }
  void dismissBox() {
    ASSERT_TRUE(tapMsgBoxOk());
    driver->frames(2);
  }
};

TEST_F(LoginPopupsTest, PasswordPopupChecksInTheirOrder) {
  startNormal();
  openPasswordPopup();
  struct Case {
    const char* account;
    const char* password;
    const char* box;
  } cases[] = {
      {"abc", "12345678", "4至12位"},
      {"ab c", "12345678", "账号不能含有空白字符"},  // the blank check comes first
      {"a b", "1234", "账号不能含有空白字符"},
      {"alice01", "1234567", "8至16位"},
      {"用户名字", "1234567", "8至16位"},  // four Chinese characters pass the account check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " / " + c.password);
    fill("PasswordLoginLayer/popup/name", c.account);
    fill("PasswordLoginLayer/popup/password", c.password);
    tapAfterDebounce("PasswordLoginLayer/popup/_lang_btn_login");
    EXPECT_EQ(msgBoxText(), c.box);
    dismissBox();
  }
  EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
  // The password box takes 16 characters at most.
  fill("PasswordLoginLayer/popup/password", "12345678901234567890");
  EXPECT_EQ(std::dynamic_pointer_cast<engine::EditBox>(
                driver->find("PasswordLoginLayer/popup/password"))->getText(),
            "1234567890123456");
}

TEST_F(LoginPopupsTest, APasswordLoginWithTheRememberMarkOffForgetsTheSavedLogin) {
  userDefaults().setStringForKey("Account", R"({"username":"u-5","acc_name":"old01"})");
  ASSERT_TRUE(credentialStore().write(kRememberedPasswordKey, "Old-Pass-77"));
  start(withAccounts({{"user2024", {{"password", "Pässwörd 9"}}}}));
  runFrames(2);
  openPasswordPopup();
  // The boxes start from the record.
  EXPECT_EQ(std::dynamic_pointer_cast<engine::EditBox>(
                driver->find("PasswordLoginLayer/popup/name"))->getText(),
            "old01");
  ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/gou"));
  EXPECT_FALSE(data()->GetIsSavePwd());
  fill("PasswordLoginLayer/popup/name", "user2024");
  fill("PasswordLoginLayer/popup/password", "Pässwörd 9");  // any characters in a password
  tapAfterDebounce("PasswordLoginLayer/popup/_lang_btn_login");
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), 2);
  EXPECT_EQ((*reqs[0])["account"].asString(), "user2024");
  EXPECT_EQ((*reqs[0])["password"].asString(), "Pässwörd 9");
  EXPECT_EQ(userDefaults().getIntegerForKey("login_type"), 2);
  EXPECT_EQ(data()->accText("acc_name"), "");
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), std::nullopt);
  EXPECT_NE(driver->find("PasswordLoginLayer"), nullptr) << "the popup stays open";
}

TEST_F(LoginPopupsTest, RegistrationThenLoginWithTheNewAccount) {
  startNormal();
  openRegisterPopup();
  fill("RegisterLayer/popup/Node_1/account", "newuser01");
  fill("RegisterLayer/popup/Node_2/password", "passw0rd9");
  fill("RegisterLayer/popup/Node_3/confirm", "passw0rd9");
  tapAfterDebounce("RegisterLayer/popup/_lang_btn_register");
  ASSERT_TRUE(until([&] { return msgBoxText() == "注册成功"; })) << dump();
  auto reg = received("PKG_Client_Login_RegisterAccount");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ((*reg[0])["account_name"].asString(), "newuser01");
  EXPECT_EQ((*reg[0])["password"].asString(), "passw0rd9");
  EXPECT_EQ((*reg[0])["phoneType"].asInt(), 3);
  EXPECT_EQ((*reg[0])["packageName"].asString(), "com.test.launcher");
  EXPECT_TRUE(logged("account_name\t\"newuser01\""));
  EXPECT_FALSE(logged("passw0rd9"));
  EXPECT_TRUE(logged("username\t\"user200001\"")) << "the answer's dump";
  EXPECT_NE(userDefaults().getIntegerForKey("login_type"), 2) << "written only from the OK";
  dismissBox();
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto logins = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ((*logins[0])["account"].asString(), "newuser01");
  EXPECT_EQ((*logins[0])["password"].asString(), "passw0rd9");
  EXPECT_EQ(userDefaults().getIntegerForKey("login_type"), 2);
  runFrames(3);
  EXPECT_EQ(driver->find("RegisterLayer"), nullptr) << "closed by the OK";
  EXPECT_NE(driver->find("PasswordLoginLayer"), nullptr);
}

TEST_F(LoginPopupsTest, RegistrationChecksAndRefusals) {
  auto config = standInConfig();
  config["register"] = {{"names", {{"limit01", -4}, {"badname1", -5}, {"setfail1", -6},
                                   {"oddcode1", -9}, {"emptyp01", -2}, {"retry001", -3},
                                   {"empty001", -1}}}};
  startNormal(config);
  openRegisterPopup();
  struct Case {
    const char* account;
    const char* password;
    const char* confirm;
    const char* box;
    const char* line;  // logged with the box, or ""
  } cases[] = {
      {"abc", "passw0rd9", "passw0rd9", "账户名称长度4至12位", ""},
      {"abcdef_", "passw0rd9", "passw0rd9", "账户名称长度4至12位", ""},
      {"üsername", "passw0rd9", "passw0rd9", "账户名称长度4至12位", ""},
      {"abcdefg", "pass", "pass", "账户密码长度8至16位", ""},
      {"abcdefg", "12345678", "123456789", "两次输入的密码不相同", ""},
      {"empty001", "passw0rd9", "passw0rd9", "用户名或密码为空", ""},
      {"emptyp01", "passw0rd9", "passw0rd9", "包名为空", ""},
      {"retry001", "passw0rd9", "passw0rd9", "注册失败，请重试", "获取到的手机型号为空"},
      {"limit01", "passw0rd9", "passw0rd9", "已达到注册限制", ""},
      {"badname1", "passw0rd9", "passw0rd9", "用户名非法，请新输入", ""},
      {"setfail1", "passw0rd9", "passw0rd9", "用户名或密码错误", "设置用户和密码错误"},
      {"oddcode1", "passw0rd9", "passw0rd9", "网络连接失败，请重试", "未知错误码:-9"},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    fill("RegisterLayer/popup/Node_1/account", c.account);
    fill("RegisterLayer/popup/Node_2/password", c.password);
    fill("RegisterLayer/popup/Node_3/confirm", c.confirm);
    tapAfterDebounce("RegisterLayer/popup/_lang_btn_register");
    ASSERT_TRUE(until([&] { return !msgBoxText().empty(); })) << dump();
    EXPECT_EQ(msgBoxText(), c.box);
    if (*c.line) {
      EXPECT_TRUE(logged(c.line)) << c.line;
    }
    dismissBox();
    const bool wentOut = std::string(c.box).find("长度") == std::string::npos &&
                         std::string(c.box) != "两次输入的密码不相同";
    if (wentOut) ++sent;
    EXPECT_EQ(received("PKG_Client_Login_RegisterAccount").size(), sent);
    EXPECT_NE(driver->find("RegisterLayer/popup/Node_1/account"), nullptr) << "stays open";
  }
  EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

class FacebookLoginTest : public LoginPopupsTest {
 protected:
  // An Android host whose Facebook login answers `answer` after `frames` frames.
  void androidFacebook(const std::string& answer, int frames = 3) {
    asked = 0;
    host().app.setPlatform(bridge::TargetPlatform::Android);
    host().app.android().setMethod(
        host().app.activityClass(), "facebookLogin", "(Ljava/lang/String;I)V",
        [answer, frames](bridge::AndroidHost& h, const std::vector<bridge::JniValue>& args)
            -> std::optional<bridge::JniValue> {
          ++asked;
          h.callBack(std::get<int>(args.at(1)), answer, frames);
          std::optional<bridge::JniValue> none;  // built in place, for the sanitizer build
          none.emplace(std::in_place_type<std::monostate>);
          return none;
        });
  }
  static nlohmann::json tokens() {
    auto c = standInConfig();
    c["facebook"] = {{"tokens",
                      {{"tok-zero", {{"state", 0}}},
                       {"tok-refused", {{"error", -20}}},
                       {"tok-good-123", {{"state", 1}, {"facebook_id", "fb-new"}}},
                       {"stub_login", {{"state", 1}, {"facebook_id", "fb-stub"}}}}}};
    return c;
  }
  static inline int asked = 0;
};

TEST_F(FacebookLoginTest, HostAnswersThatEndTheLoginWithABox) {
  struct Case {
    const char* answer;
    const char* box;
    size_t verifications;
  } cases[] = {
      {"cancel", "你取消了该操作，请重试", 0},
      {"error", "你需先安装facebook，如果没有，请取消服务。", 0},
      {"tok-zero", "绑定失败", 1},
      {"tok-refused", "绑定失败", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TearDown();
    SetUp();
    androidFacebook(c.answer);
    startNormal(tokens());
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
    ASSERT_TRUE(until([&] { return !msgBoxText().empty(); })) << dump();
    EXPECT_EQ(msgBoxText(), c.box);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(received("PKG_Client_Login_ClientVerificationFacebook").size(), c.verifications);
    EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
    EXPECT_EQ(FacebookSingle::global()->getCurrentFbid(), std::nullopt);
    dismissBox();
    EXPECT_TRUE(screen()->btn_facebook.lock()->isVisible()) << "the screen stays usable";
  }
  EXPECT_TRUE(logged("服务器返回fbid错误 登录失败"));
}

TEST_F(FacebookLoginTest, AVerifiedTokenLogsInWithItsIdAndIsKeptForTheRun) {
  androidFacebook("tok-good-123");
  startNormal(tokens());
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto v = received("PKG_Client_Login_ClientVerificationFacebook");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ((*v[0])["token"].asString(), "tok-good-123");
  auto reqs = received("PKG_Client_Login_GetServerVersionInfo");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ((*reqs[0])["type"].asInt(), 1);
  EXPECT_EQ((*reqs[0])["account"].asString(), "fb-new");
  EXPECT_EQ(FacebookSingle::global()->getCurrentFbid(), "fb-new");
  EXPECT_EQ(userDefaults().getIntegerForKey("login_type"), 1);
  EXPECT_TRUE(logged("fb-new------>>>>>>>fbid"));
  EXPECT_FALSE(logged("tok-good-123"));
}

TEST_F(FacebookLoginTest, WindowsSendsThePlaceholderTokenAndIphoneHasNoButton) {
  startNormal(tokens());
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  auto v = received("PKG_Client_Login_ClientVerificationFacebook");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ((*v[0])["token"].asString(), "stub_login");
  EXPECT_EQ((*received("PKG_Client_Login_GetServerVersionInfo").at(0))["account"].asString(),
            "fb-stub");

  TearDown();
  SetUp();
  host().app.setPlatform(bridge::TargetPlatform::IOS);
  startNormal(tokens());
  auto s = screen();
  EXPECT_FALSE(s->btn_facebook.lock()->isVisible());
  EXPECT_EQ(s->btn_password.lock()->getPosition().x, s->btn_guest.lock()->getPosition().x);
}

TEST_F(FacebookLoginTest, FourButtonsShareTheDebounceAndExitHasNone) {
  androidFacebook("cancel", 120);  // the host takes two seconds; no overlay meanwhile
  startNormal(tokens());
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_guest"));     // within 0.4 s: ignored
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));  // likewise
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_return"));    // never debounced
  driver->seconds(0.3);
  EXPECT_EQ(msgBoxText(), "亲，确定不再玩一会儿游戏了吗？");
  ASSERT_TRUE(driver->tap("MsgBoxBaseLayer/_lang_btn_cancel"));
  driver->frames(2);
  EXPECT_EQ(msgBoxText(), "");
  EXPECT_FALSE(host().director.isEnded());
  runFrames(10);
  EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
  EXPECT_EQ(driver->find("PasswordLoginLayer"), nullptr);
  EXPECT_EQ(asked, 1);
  // 0.4 s after the accepted tap the password button acts. (The guest button would act too,
  // and be turned away: the Facebook login is still in flight, waiting for its host.)
  driver->seconds(0.4);
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
  ASSERT_TRUE(until([&] { return driver->find("PasswordLoginLayer") != nullptr; })) << dump();
}

// Taps spread over time on the virtual clock, across the four buttons' shared debounce: each
// is timed from the last tap that was acted on, and a tap is acted on only 0.4 s or more
// after it; a tap that is ignored does not start the wait again.
TEST_F(FacebookLoginTest, TheSharedDebounceHoldsForFourTenthsOfASecondFromTheLastAcceptedTap) {
  androidFacebook("cancel", 6000);  // the host keeps every Facebook login open meanwhile
  startNormal(tokens());
  // What the buttons have done so far: Facebook asks the host, the password button logs
  // "密码登入", the guest login connects (logging "IP:"), and a login tapped while the first
  // Facebook login still waits for its host is turned away with a line of its own.
  const char* const turnedAway = "a login is under way; this one is ignored";
  auto actions = [&] {
    return asked + countLogs("密码登入") + countLogs("IP:") + countLogs(turnedAway);
  };
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  double lastAccepted = clock().wallSeconds();
  driver->frames(1);
  ASSERT_EQ(actions(), 1);
  struct Case {
    double after;  // seconds after the last accepted tap
    const char* button;
    bool acted;
  } cases[] = {
      {0.3, "btn_password", false},
      {0.41, "btn_facebook", true},
      {0.25, "btn_guest", false},
      {0.35, "btn_password", false},
      {0.41, "btn_guest", true},
  };
  const double frame = 1.0 / 60.0;
  for (const auto& c : cases) {
    // A tap acts on its release, in its second frame: the frames run first bring that
    // release to the first frame at or after the case's time.
    while (clock().wallSeconds() + 2 * frame < lastAccepted + c.after - 1e-6) driver->frames(1);
    const int before = actions();
    ASSERT_TRUE(driver->tap(std::string("LoginLayer/panel/") + c.button));
    const double at = clock().wallSeconds();
    SCOPED_TRACE(std::string(c.button) + " " + std::to_string(at - lastAccepted) + " s after");
    ASSERT_LT(at - lastAccepted - c.after, frame);
    driver->frames(1);  // a login task takes its first step
    EXPECT_EQ(actions(), before + (c.acted ? 1 : 0));
    if (c.acted) lastAccepted = at;
  }
  EXPECT_EQ(asked, 1) << "one login at a time";
  EXPECT_EQ(countLogs(turnedAway), 2);
  EXPECT_EQ(driver->find("PasswordLoginLayer"), nullptr);
  runFrames(30);
  EXPECT_EQ(countLogs("IP:"), 0);
  EXPECT_TRUE(received("PKG_Client_Login_GetServerVersionInfo").empty());
}

TEST_F(FacebookLoginTest, TheExitQuestionsConfirmEndsTheApp) {
  startNormal();
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_return"));
  ASSERT_TRUE(tapMsgBoxOk());
  EXPECT_TRUE(host().director.isEnded());
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

// Every flow that handles a secret, run with known secrets; then everything the runs wrote
// (log lines, console lines, every scene printed, every file of the writable area, the login
// server's trace) is searched for them.
class SecretsTest : public FacebookLoginTest {
 protected:
  void collect() {
    for (const auto& l : logs) written += l + "\n";
    for (const auto& l : console) written += l + "\n";
    for (const auto& s : screens) written += s;
    for (const auto& l : serverLines) written += l + "\n";
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(writableDir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      written += std::string((std::istreambuf_iterator<char>(in)), {});
      ++files;
    }
  }
  void traceServer() {
    standIn->setTrace([this](const std::string& l) { serverLines.push_back(l); });
  }
  void next() {
    collect();
    TearDown();
    SetUp();
    serverLines.clear();
  }
  std::string written;
  std::vector<std::string> serverLines;
  int files = 0;
};

TEST_F(SecretsTest, NoPasswordOrTokenReachesALogADumpOrAFile) {
  const std::vector<std::string> secrets = {"S3cretRemembered1", "S3cretTyped22",
                                            "S3cretReg333",      "S3cret-FB-Token-4444",
                                            "S3cretOldGen55555"};
  // An older generation's password, migrated, then remembered for an auto-login.
  userDefaults().setStringForKey("UserName_1", "olduser");
  userDefaults().setStringForKey("acc_name", "old0001");
  userDefaults().setStringForKey("pwd_name", secrets[4]);
  userDefaults().setIntegerForKey("login_type", LoginData::TYPE::PWD);
  userDefaults().setBoolForKey("auto_login", true);
  start(withAccounts({{"old0001", {{"password", secrets[4]}}}}));
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  EXPECT_EQ(test::SecretSession::lookup(kRememberedPasswordKey), secrets[4]);
  next();

  // A remembered password of this generation.
  saveLogin(LoginData::TYPE::PWD, true, {{"acc_name", "alice01"}}, secrets[0]);
  start(withAccounts({{"alice01", {{"password", secrets[0]}}}}));
  traceServer();
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  next();

  // A typed password with the remember mark on (refused, since an accepted login would take
  // the screen on to the lobby, and no login starts after it), and a registration.
  startNormal(withAccounts({{"typed01", {{"password", secrets[1]}, {"answer", "wrong"}}}}));
  traceServer();
  openPasswordPopup();
  fill("PasswordLoginLayer/popup/name", "typed01");
  fill("PasswordLoginLayer/popup/password", secrets[1]);
  tapAfterDebounce("PasswordLoginLayer/popup/_lang_btn_login");
  ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
  dismissBox();
  tapAfterDebounce("PasswordLoginLayer/popup/_lang_btn_register");
  ASSERT_TRUE(until([&] { return driver->find("RegisterLayer/popup/Node_1/account") != nullptr; }));
  driver->seconds(0.6);
  fill("RegisterLayer/popup/Node_1/account", "newuser01");
  fill("RegisterLayer/popup/Node_2/password", secrets[2]);
  fill("RegisterLayer/popup/Node_3/confirm", secrets[2]);
  tapAfterDebounce("RegisterLayer/popup/_lang_btn_register");
  ASSERT_TRUE(until([&] { return msgBoxText() == "注册成功"; })) << dump();
  dismissBox();
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  EXPECT_EQ(received("PKG_Client_Login_GetServerVersionInfo").size(), 2u);
  runFrames(40);
  next();

  // A Facebook token.
  androidFacebook(secrets[3]);
  auto c = tokens();
  c["facebook"]["tokens"][secrets[3]] = {{"state", 1}, {"facebook_id", "fb-77"}};
  startNormal(c);
  traceServer();
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_facebook"));
  ASSERT_TRUE(until([&] { return accepted(); })) << dump();
  collect();

  EXPECT_GT(files, 3);
  EXPECT_NE(written.find("alice01"), std::string::npos) << "accounts are not secrets";
  EXPECT_NE(written.find("typeName:PKG_Client_Login_RegisterAccount"), std::string::npos);
  EXPECT_NE(written.find("login server: PKG_Client_Login_ClientVerificationFacebook"),
            std::string::npos);
  for (const auto& s : secrets) EXPECT_EQ(written.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

// The lobby's customer-service pieces, as a downloaded lobby would register them.
struct FakePanel : LobbyServicePanel {
  FakePanel() : LobbyServicePanel("Panel_service", "Panel_service") {}
  Task<> Open(std::any, Ref) override {
    ++opened;
    co_return;
  }
  Task<> Close() override { co_return; }
  void setVirAcc(const nlohmann::json& id, const std::string& name) override {
    accountId = id;
    userName = name;
  }
  int opened = 0;
  nlohmann::json accountId;
  std::string userName;
};

struct FakeUploader : LobbyErrorUploader, LobbyErrorUpload {
  void uploadLog(const std::string& text) override { lines.push_back(text); }
  std::shared_ptr<LobbyErrorUploader> create() override { return self.lock(); }
  std::weak_ptr<FakeUploader> self;
  std::vector<std::string> lines;
};

class CustomerServiceTest : public LoginPopupsTest {
 protected:
  void TearDown() override {
    LoginPopupsTest::TearDown();
    for (const char* m : {"hall.src.hallnew.layers.lobby.ChatLayer", kServiceModelModule,
                          kServicePanelModule, kErrorUploadModule})
      modules().unregisterLoader(m);
  }
  void installLobby() {
    panel = std::make_shared<FakePanel>();
    uploader = std::make_shared<FakeUploader>();
    uploader->self = uploader;
    auto& m = modules();
    m.registerLoader("hall.src.hallnew.layers.lobby.ChatLayer",
                     [](const std::string&) { return std::any(); });
    m.registerLoader(kServiceModelModule, [](const std::string&) { return std::any(); });
    m.registerLoader(kServicePanelModule, [this](const std::string&) {
      return std::any(std::static_pointer_cast<LobbyServicePanel>(panel));
    });
    m.registerLoader(kErrorUploadModule, [this](const std::string&) {
      return std::any(std::static_pointer_cast<LobbyErrorUpload>(uploader));
    });
  }
  std::shared_ptr<FakePanel> panel;
  std::shared_ptr<FakeUploader> uploader;
};

TEST_F(CustomerServiceTest, ATemporaryAccountOpensTheLobbysPanelAndPushesReachTheBus) {
  installLobby();
  auto config = standInConfig();
  config["service"] = {{"url", "http://127.0.0.1/upload"},
                       {"messages", {{{"content", "hello from service"}}}},
                       {"pushAfterMs", 100}};
  userDefaults().setStringForKey("Account", R"({"username":"u-5"})");
  start(config);
  runFrames(2);
  ASSERT_TRUE(screen()->btn_service.lock()->isVisible());
  std::vector<std::string> pushed;
  auto bus = env().get<Dispatcher>(kDispatcherSlot);
  bus->Register(std::string("OnReceiveCustomerServiceMsg"),
                Dispatcher::method([&](const Dispatcher::Owner&, const std::any& data) {
                  auto msg = std::any_cast<MessagePtr>(data);
                  pushed.push_back((*msg)["content"].asString());
                }));
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_service"));
  ASSERT_TRUE(until([&] { return panel->opened == 1; })) << dump();
  auto req = received("PKG_Client_Lobby_RegisterTempMsgService");
  ASSERT_EQ(req.size(), 1u);
  // A user name without an account id: account id 0 with that name, no temporary account.
  EXPECT_EQ((*req[0])["accountid"].asInt(), 0);
  EXPECT_EQ((*req[0])["username"].asString(), "u-5");
  EXPECT_EQ(panel->uploadimageUrl, "http://127.0.0.1/upload");
  EXPECT_EQ(panel->userName, "u-5");
  auto stored = nlohmann::json::parse(userDefaults().getStringForKey("Account"));
  EXPECT_EQ(stored["vtrtual_name"], "u-5");
  EXPECT_TRUE(stored.contains("vtrtual_id"));
  ASSERT_TRUE(until([&] { return pushed.size() == 1; })) << dump();
  EXPECT_EQ(pushed[0], "hello from service");
  gNetHandlers_UnregisterKey("OnReceiveCustomerServiceMsg");
}

TEST_F(CustomerServiceTest, ARefusalGoesToTheLobbysErrorUploader) {
  installLobby();
  auto config = standInConfig();
  config["service"] = {{"error", -30}, {"message", "service closed"}};
  userDefaults().setStringForKey("Account", R"({"username":"u-5","account_id":4242})");
  start(config);
  runFrames(2);
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_service"));
  ASSERT_TRUE(until([&] { return msgBoxText() == kNetFail; })) << dump();
  ASSERT_TRUE(until([&] { return !uploader->lines.empty(); }));
  EXPECT_EQ(uploader->lines[0], "service get virAcc error:||4242||service closed");
  EXPECT_EQ((*received("PKG_Client_Lobby_RegisterTempMsgService").at(0))["accountid"].asInt(),
            4242);
  EXPECT_EQ(panel->opened, 0);
  EXPECT_TRUE(logged("为何会给我发 PKG_Generic_Error"));
}

TEST_F(CustomerServiceTest, WithoutTheLobbyThereIsNoServiceButtonAndSilenceEndsInTheNetworkBox) {
  startNormal();
  EXPECT_FALSE(screen()->btn_service.lock()->isVisible());
  TearDown();
  SetUp();
  installLobby();
  auto config = standInConfig();
  config["silent"] = {"PKG_Client_Lobby_RegisterTempMsgService"};
  startNormal(config);
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_service"));
  ASSERT_TRUE(until([&] { return !received("PKG_Client_Lobby_RegisterTempMsgService").empty(); }));
  ASSERT_TRUE(until([&] { return msgBoxText() == kNetFail; }, 60 * 12)) << dump();
  EXPECT_TRUE(logged("发包失败???"));
  EXPECT_EQ(panel->opened, 0);
}

}  // namespace
}  // namespace lk

namespace lk {
namespace {

using test::LoginFlowTest;

bool holdsHan(const std::string& s) {
  // The CJK ideographs are U+4E00-U+9FFF: three UTF-8 bytes whose first is 0xE4-0xE9.
  for (unsigned char c : s)
    if (c >= 0xE4 && c <= 0xE9) return true;
  return false;
}

// The visible texts of `node`'s subtree that hold Chinese, leaving out the language
// drop-down, whose entries are the languages' own names ("简体中文" among them).
void collectChinese(const engine::Node::Ptr& node, std::vector<std::string>& out) {
  if (!node->isVisible() || node->getName() == "LangCombo") return;
  if (auto text = std::dynamic_pointer_cast<engine::Text>(node); text && holdsHan(text->getString()))
    out.push_back(node->getName() + ": " + text->getString());
  for (const auto& child : node->getChildren()) collectChinese(child, out);
}

// A user of each language the app ships a table for, on the login screen after a refused
// guest login, switching to the language there: the buttons, the version label and the
// refusal box of a second try are all in that language, never the Chinese source. This goes
// the whole way the app goes (the per-language search paths, the table of the language's
// translation-service code, the re-translation of the running scene), so a table that is
// complete but never found shows here.
TEST_F(LoginFlowTest, TheLoginScreenOfEveryShippedLanguageShowsNoChinese) {
  // The start-up shell's translator, which the other login tests go without: their texts
  // stay the Chinese source.
  modules().drop(kShellTranslatorModule);
  registerShellTranslatorModule();
  modules().require(kShellTranslatorModule);
  auto config = standInConfig();
  config["guest"] = "wrong";
  start(config);
  ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
  ASSERT_TRUE(tapMsgBoxOk());
  ASSERT_TRUE(normalMode(screen()));
  auto settings = env().get<SettingData>(kSettingDataSlot);
  ASSERT_TRUE(settings);
  for (const char* code : {"en", "tha", "vn", "ind", "es", "pt", "ms"}) {
    SCOPED_TRACE(code);
    settings->language = Tools_Base::global()->Name2Id(code);
    LauncherkitAddSearchPath();  // what the drop-down's pick runs
    runFrames(2);
    std::vector<std::string> chinese;
    collectChinese(host().director.getRunningScene(), chinese);
    EXPECT_TRUE(chinese.empty()) << ::testing::PrintToString(chinese);

    driver->seconds(0.5);  // past the shared debounce of the login buttons
    driver->tap(screen()->btn_guest.lock());
    ASSERT_TRUE(until([&] { return !msgBoxText().empty(); })) << dump();
    EXPECT_FALSE(holdsHan(msgBoxText())) << msgBoxText();
    EXPECT_NE(msgBoxText(), "用户名或密码错误");
    ASSERT_TRUE(tapMsgBoxOk());
  }
}

}  // namespace
}  // namespace lk
