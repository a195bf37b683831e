// The login flows end to end against the login-server stand-in on loopback: the first start,
// the remembered logins, refusals, the Facebook login, the popups and the customer service.
#include <gtest/gtest.h>

#include "support/LoginFixture.h"
#include "catalog/Message.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/login/FacebookSingle.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/UserDefaults.h"
#include "support/SecretSession.h"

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
