// The settings: login address overrides and the settings event.
#include "launcherkit/data/SettingData.h"

#include <gtest/gtest.h>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/ReportSources.h"
#include "launcherkit/base/Dispatcher.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

class SettingDataTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    modules().clear();
    registerSettingDataModule();
    settings = modules().require<SettingData>(kSettingDataModule);
    env().set(kSettingDataSlot, settings);
  }
  void TearDown() override {
    modules().clear();
    LoopTest::TearDown();
  }
  std::shared_ptr<SettingData> settings;
};

TEST_F(SettingDataTest, StartsAsTheSourceLanguage) { EXPECT_EQ(settings->language, 1); }

TEST_F(SettingDataTest, OverridesWinWhenNotEmpty) {
  auto cfg = std::make_shared<ConfigParam>();
  cfg->loginIp = "login.example";
  cfg->port = 8000;
  env().set(kConfigParamSlot, cfg);
  struct Case {
    const char* what;
    const char* ip;    // stored under Network_IP; nullptr: nothing stored
    const char* port;  // stored under Network_Port
    const char* wantIp;
    nlohmann::json wantPort;
  };
  const Case cases[] = {
      {"nothing stored", nullptr, nullptr, "login.example", 8000},
      {"empty texts mean no override", "", "", "login.example", 8000},
      {"stored host and port", "10.0.0.7", "21000", "10.0.0.7", "21000"},  // text, not number
      {"only the port", "", "9001", "login.example", "9001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    userDefaults().deleteValueForKey("Network_IP");
    userDefaults().deleteValueForKey("Network_Port");
    if (c.ip) userDefaults().setStringForKey("Network_IP", c.ip);
    if (c.port) userDefaults().setStringForKey("Network_Port", c.port);
    EXPECT_EQ(settings->GetNetworkIP(), c.wantIp);
    EXPECT_EQ(settings->GetNetworkPort(), c.wantPort);
    EXPECT_EQ(reportSources().networkIP(), nlohmann::json(c.wantIp));
    EXPECT_EQ(reportSources().networkPort(), c.wantPort);
  }
}

TEST_F(SettingDataTest, SetNetworkParamAppliesAtTheNextCall) {
  settings->SetNetworkParam("192.0.2.1", "7000");
  EXPECT_EQ(userDefaults().getStringForKey("Network_IP"), "192.0.2.1");
  EXPECT_EQ(settings->GetNetworkIP(), "192.0.2.1");
  EXPECT_EQ(settings->GetNetworkPort(), "7000");
}

TEST_F(SettingDataTest, WithoutAnySourceTheReportKeepsItsDefaults) {
  EXPECT_EQ(settings->GetNetworkIP(), std::nullopt);
  EXPECT_TRUE(settings->GetNetworkPort().is_null());
  EXPECT_EQ(reportSources().networkIP(), std::nullopt);
  EXPECT_EQ(reportSources().networkPort(), std::nullopt);
  env().erase(kSettingDataSlot);
  userDefaults().setStringForKey("Network_IP", "1.2.3.4");
  EXPECT_EQ(reportSources().networkIP(), std::nullopt);  // no SettingData, no source
}

TEST_F(SettingDataTest, DispatchTellsTheListenersOfItsOwnKeyOnce) {
  auto bus = std::make_shared<Dispatcher>();
  env().set(kDispatcherSlot, bus);
  int mine = 0, other = 0;
  auto onMine = Dispatcher::method([&](const Dispatcher::Owner&, const std::any& data) {
    EXPECT_FALSE(data.has_value());
    ++mine;
  });
  auto onOther = Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) { ++other; });
  bus->Register(EventKey(settings), onMine);
  bus->Register(EventKey(std::make_shared<SettingData>()), onOther);  // another object
  bus->Register(EventKey("SettingData"), onOther);                    // a string key
  settings->Dispatch();
  EXPECT_EQ(mine, 1);
  EXPECT_EQ(other, 0);
  settings->Dispatch();
  EXPECT_EQ(mine, 2);
}

}  // namespace
}  // namespace lk
