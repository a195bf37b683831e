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
