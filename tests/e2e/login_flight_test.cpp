// One login at a time, end to end against the login-server stand-in on loopback: taps that
// come while a login is in flight (on the guest and Facebook buttons, on the password popup's
// log-in, which stays open over the strip) start nothing, and an accepted login enters the
// sample lobby once; every way a login ends (a refusal's box, no answer in time, a failed
// connection, the lobby-update failure box) lets the next tap log in again.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ConfigParam.h"
#include "e2e/SignedSampleLobby.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LoginFlight.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/net/NetSettings.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "support/LoginFixture.h"

namespace lk {

// For the failure messages.
void PrintTo(LoginProgress p, std::ostream* os) {
  *os << (p == LoginProgress::Idle       ? "Idle"
          : p == LoginProgress::InFlight ? "InFlight"
                                         : "HandedOver");
}

namespace {

using nlohmann::json;

constexpr const char* kAccount = "user2024";
constexpr const char* kPassword = "passw0rd9";
constexpr const char* kIgnored = "a login is under way; this one is ignored";

// The ways a user starts a login by a tap: the button tapped, and what the login server's
// configuration answers that login with.
struct Way {
  const char* name;
  const char* button;
  std::function<void(json& config, const json& rule)> answer;
};

const Way kWays[] = {
    {"guest", "LoginLayer/panel/btn_guest", [](json& c, const json& rule) { c["guest"] = rule; }},
    // The Windows host gives the placeholder token at once; the login goes by the id it
    // verifies to.
    {"Facebook", "LoginLayer/panel/btn_facebook",
     [](json& c, const json& rule) {
       c["facebook"] = {{"tokens", {{"stub_login", {{"state", 1}, {"facebook_id", "fb-stub"}}}}},
                        {"ids", {{"fb-stub", rule}}}};
     }},
    {"password popup", "PasswordLoginLayer/popup/_lang_btn_login",
     [](json& c, const json& rule) {
       c["accounts"] = {{kAccount, {{"password", kPassword}, {"answer", rule}}}};
     }},
};

class OneLoginTest : public test::LoginFlowTest {
 protected:
  // A start in normal mode (a record that is not the first start's) with the buttons of `way`
  // at hand: for the popup, opened and filled in.
  void startWith(const Way& way, json config) {
    userDefaults().setStringForKey("Account", R"({"username":"u-5"})");
    start(std::move(config));
    runFrames(2);
    ASSERT_FALSE(screen()->autoLogining);
    if (std::string(way.button).rfind("PasswordLoginLayer", 0) != 0) return;
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
    ASSERT_TRUE(until([&] { return driver->find("PasswordLoginLayer/popup/name") != nullptr; }));
    driver->seconds(0.6);  // the popup grows in
    fill("PasswordLoginLayer/popup/name", kAccount);
    fill("PasswordLoginLayer/popup/password", kPassword);
    driver->seconds(0.45);  // past the debounce of the popup's buttons
  }
  void fill(const std::string& path, const std::string& text) {
    auto box = std::dynamic_pointer_cast<engine::EditBox>(driver->find(path));
    ASSERT_TRUE(box) << path;
    box->setText("");
    ASSERT_TRUE(driver->type(path, text)) << path;
  }
  // Taps `path` at `at` seconds of the clock, the frames up to then run with the loopback I/O
  // they wait for, as the user's time passes.
  void tapAt(double at, const std::string& path) {
    ASSERT_TRUE(until([&] { return clock().wallSeconds() >= at; }));
    ASSERT_TRUE(driver->tap(path)) << path;
  }
  // Three taps half a second apart, from now.
  void tapThrice(const std::string& path) {
    const double t = clock().wallSeconds();
    for (double after : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(after);
      tapAt(t + after, path);
    }
  }
  size_t logins() const { return received("PKG_Client_Login_GetServerVersionInfo").size(); }
  LoginProgress progress() const { return screen()->loginProgress; }
};

// An accepted login whose answer takes 1.5 s (the strip shows "正在检查版本信息..." meanwhile)
// and whose lobby download cannot reach its server: the login ends in the lobby-update
// failure box.
TEST_F(OneLoginTest, ThreeTapsHalfASecondApartGiveOneLoginFromEveryButton) {
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    TearDown();
    SetUp();
    auto config = standInConfig();
    way.answer(config, {{"info", standInConfig()["hotfix"].dump()}, {"delayMs", 1500}});
    startWith(way, config);
    const int ignored = countLogs(kIgnored);  // the lines of the cases before stay
    tapThrice(way.button);
    EXPECT_EQ(progress(), LoginProgress::InFlight);
    ASSERT_TRUE(until([&] { return msgBoxText() == "更新大厅失败，是否重试?"; })) << dump();
    EXPECT_EQ(logins(), 1u);
    EXPECT_EQ(countLogs(kIgnored) - ignored, 2);
    EXPECT_LE(received("PKG_Client_Login_ClientVerificationFacebook").size(), 1u);
    EXPECT_EQ(progress(), LoginProgress::Idle) << "the failure box ends the login";
  }
}

// The retry that the lobby-update failure box offers is the same login going on: a tap on
// the popup's log-in meanwhile is turned away, and the next failure box ends it again.
TEST_F(OneLoginTest, TheRetryOfAFailedLobbyUpdateIsInFlightLikeTheLogin) {
  const Way& popup = kWays[2];
  auto config = standInConfig();
  popup.answer(config, "ok");
  startWith(popup, config);
  ASSERT_TRUE(driver->tap(popup.button));
  const char* const failed = "更新大厅失败，是否重试?";
  ASSERT_TRUE(until([&] { return msgBoxText() == failed; })) << dump();
  EXPECT_EQ(progress(), LoginProgress::Idle);
  ASSERT_TRUE(tapMsgBoxOk());  // its confirm: the retry
  EXPECT_EQ(progress(), LoginProgress::InFlight);
  ASSERT_TRUE(driver->tap(popup.button));
  EXPECT_EQ(countLogs(kIgnored), 1);
  ASSERT_TRUE(until([&] { return msgBoxText() == failed; })) << dump();
  EXPECT_EQ(progress(), LoginProgress::Idle);
  EXPECT_EQ(logins(), 1u);
  EXPECT_EQ(countLogs("update done:hall"), 0);
}

TEST_F(OneLoginTest, AfterARefusalsOkTheNextTapLogsInAgain) {
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    TearDown();
    SetUp();
    auto config = standInConfig();
    way.answer(config, "wrong");
    startWith(way, config);
    ASSERT_TRUE(driver->tap(way.button));
    ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
    EXPECT_EQ(progress(), LoginProgress::Idle);
    ASSERT_TRUE(tapMsgBoxOk());
    driver->seconds(0.45);  // past the debounce
    ASSERT_TRUE(driver->tap(way.button));
    ASSERT_TRUE(until([&] { return logins() == 2; })) << dump();
    ASSERT_TRUE(until([&] { return msgBoxText() == "用户名或密码错误"; })) << dump();
    EXPECT_EQ(countLogs(kIgnored), 0);
  }
}

// No answer in time, an unusable answer and a connection that fails all end in the network
// box; after its OK the guest button logs in again, and the second login is accepted.
TEST_F(OneLoginTest, NoAnswerOrNoConnectionLetsTheNextTapLogIn) {
  struct Case {
    const char* name;
    json rule;          // the first login's answer
    bool noConnection;  // the first login dials a port no one listens on
    int maxFrames;
  } cases[] = {
      {"the time-out", "silent", false, 60 * 12},
      {"an unusable answer", {{"info", "12"}}, false, 600},
      {"a failed connection", "ok", true, 60 * 30},
  };
  const Way& guest = kWays[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto config = standInConfig();
    guest.answer(config, c.rule);
    // The fixture lets a dial take its time; a refused one must give up as the app's does.
    if (c.noConnection) netSettings().dialAttemptMs = NetSettings().dialAttemptMs;
    startWith(guest, config);
    auto cfg = env().get<ConfigParam>(kConfigParamSlot);
    const json port = cfg->port;
    if (c.noConnection) cfg->port = 9;  // the discard port: nothing listens there
    ASSERT_TRUE(driver->tap(guest.button));
    ASSERT_TRUE(until([&] { return msgBoxText() == "网络连接失败，请重试"; }, c.maxFrames))
        << dump();
    EXPECT_EQ(logins(), c.noConnection ? 0u : 1u);
    EXPECT_EQ(progress(), LoginProgress::Idle);
    ASSERT_TRUE(tapMsgBoxOk());
    cfg->port = port;
    standIn->config()["guest"] = "ok";
    driver->seconds(0.45);
    ASSERT_TRUE(driver->tap(guest.button));
    ASSERT_TRUE(until([&] { return accepted(); })) << dump();
    EXPECT_EQ(logins(), c.noConnection ? 1u : 2u);
    EXPECT_EQ(countLogs(kIgnored), 0);
  }
}

// The whole road with the packed and signed sample lobby: the password popup stays open over
// the strip from the first tap to the lobby's screen, and every tap on its log-in meanwhile,
// and after, leaves the one login and the one hand-over alone.
using OneLobbyTest = test::WithSignedSampleLobby<OneLoginTest>;

TEST_F(OneLobbyTest, ThreeQuickTapsOnThePasswordPopupEnterTheLobbyOnce) {
  const Way& popup = kWays[2];
  auto config = standInConfig();
  config["hotfix"] = {{"url", server->baseUrl()}, {"modules", {{"hall", {{"version", "1.0.0"}}}}}};
  popup.answer(config, "ok");
  startWith(popup, config);
  setBuildConfig({{"PKG_NAME", "com.test.launcher"}, {"HotUpdatePublicKey", key->publicBase64}});
  tapThrice(popup.button);
  // One more tap as the download ends: a login started now would find the lobby up to date
  // and hand over a second time.
  ASSERT_TRUE(until([&] { return logged("update done:hall"); }, 20000)) << dump();
  ASSERT_TRUE(driver->tap(popup.button));
  const std::string shown = "hall.src.main: lobby shown for account 'user2024'";
  ASSERT_TRUE(until([&] { return logged(shown); }, 20000)) << dump();
  // Two seconds more for anything a second login would still do; then a tap on the popup,
  // which stays open above the lobby.
  runFrames(120);
  ASSERT_TRUE(driver->tap(popup.button));
  runFrames(120);
  EXPECT_EQ(logins(), 1u);
  EXPECT_EQ(countLogs("hall.src.main: lobby shown"), 1);
  EXPECT_EQ(countLogs("lobby package hall opened:"), 2) << "the check, then the hand-over";
  EXPECT_EQ(countLogs("update done:hall"), 1);
  EXPECT_EQ(data()->GetAccount(), kAccount);
  EXPECT_NE(dump().find("sample lobby, edition 1"), std::string::npos) << dump();
}

}  // namespace
}  // namespace lk
