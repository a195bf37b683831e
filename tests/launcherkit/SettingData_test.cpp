// The settings: login address overrides and the settings event.
#include "launcherkit/data/SettingData.h"

#include <gtest/gtest.h>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/ReportSources.h"
#include "launcherkit/base/Dispatcher.h"
#include "platform/Host.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"
#include "support/ResourceRoot.h"

namespace lk {
namespace {

// Every test starts from a freshly built SettingData: the module cache is emptied, the module is
// registered and required again, and the resulting object is put in the environment slot. The
// report sources look for it in that slot, so `settings` and the report see the same object.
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
    // The cache lets go of its modules before the base class takes its own setup down. `settings`
    // still holds the object until the fixture itself is destroyed.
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
    // A JSON value, because the type of the port depends on where it comes from: the number 8000
    // from ConfigParam, the text "21000" from the store. A JSON number never equals a JSON string,
    // so the comparison checks the type too.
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
    // A null in the table skips the write below, so without these deletes such a row would read
    // what an earlier row stored. Deleting also keeps "nothing stored" distinct from an empty
    // text.
    userDefaults().deleteValueForKey("Network_IP");
    userDefaults().deleteValueForKey("Network_Port");
    if (c.ip) userDefaults().setStringForKey("Network_IP", c.ip);
    if (c.port) userDefaults().setStringForKey("Network_Port", c.port);
    EXPECT_EQ(settings->GetNetworkIP(), c.wantIp);
    EXPECT_EQ(settings->GetNetworkPort(), c.wantPort);
    // The report must give the same answer as the getters, including the port's type.
    EXPECT_EQ(reportSources().networkIP(), nlohmann::json(c.wantIp));
    EXPECT_EQ(reportSources().networkPort(), c.wantPort);
  }
}

// This test sets no ConfigParam, so the values can only come from the store that SetNetworkParam
// writes to. The getters read it when called, so the object needs no reload.
TEST_F(SettingDataTest, SetNetworkParamAppliesAtTheNextCall) {
  settings->SetNetworkParam("192.0.2.1", "7000");
  EXPECT_EQ(userDefaults().getStringForKey("Network_IP"), "192.0.2.1");
  EXPECT_EQ(settings->GetNetworkIP(), "192.0.2.1");
  EXPECT_EQ(settings->GetNetworkPort(), "7000");
}

TEST_F(SettingDataTest, WithoutAnySourceTheReportKeepsItsDefaults) {
  EXPECT_EQ(settings->GetNetworkIP(), std::nullopt);
  // The two getters show absence differently: the address is an empty optional, the port a JSON
  // null. The report turns both into an empty optional.
  EXPECT_TRUE(settings->GetNetworkPort().is_null());
  EXPECT_EQ(reportSources().networkIP(), std::nullopt);
  EXPECT_EQ(reportSources().networkPort(), std::nullopt);
  env().erase(kSettingDataSlot);
  // An address is stored on purpose: the report stays empty although the store could supply one,
  // which shows that it goes through the slot and not straight to the store.
  userDefaults().setStringForKey("Network_IP", "1.2.3.4");
  EXPECT_EQ(reportSources().networkIP(), std::nullopt);  // no SettingData, no source
}

TEST_F(SettingDataTest, DispatchTellsTheListenersOfItsOwnKeyOnce) {
  auto bus = std::make_shared<Dispatcher>();
  // Dispatch takes the bus from this slot, so it has to be filled before the first call.
  env().set(kDispatcherSlot, bus);
  int mine = 0, other = 0;
  auto onMine = Dispatcher::method([&](const Dispatcher::Owner&, const std::any& data) {
    EXPECT_FALSE(data.has_value());
    ++mine;
  });
  auto onOther = Dispatcher::method([&](const Dispatcher::Owner&, const std::any&) { ++other; });
  // The key is the settings object itself. The two registrations below differ from it only in
  // identity or in kind, so a bus that matched by type or by name would raise `other`.
  bus->Register(EventKey(settings), onMine);
  bus->Register(EventKey(std::make_shared<SettingData>()), onOther);  // another object
  bus->Register(EventKey("SettingData"), onOther);                    // a string key
  settings->Dispatch();
  EXPECT_EQ(mine, 1);
  EXPECT_EQ(other, 0);
  // The listener stays registered after an event: each dispatch adds exactly one call, taking
  // `mine` from 1 to 2.
  settings->Dispatch();
  EXPECT_EQ(mine, 2);
}

TEST_F(SettingDataTest, DispatchLoadsTheScenesTexturesAgainFromTheirPaths) {
  test::ResourceRoot res;
  res.install(writableDir);
  const std::string plain = res.write("img/ok.png", "png");
  res.write("img/bg.png", "png");
  auto scene = engine::Scene::create();
  host().director.runWithScene(scene);
  // The widgets hang below an inner node, so the reload has to walk the whole tree and not just
  // the scene's direct children.
  auto holder = engine::Node::create();
  scene->addChild(holder);
  auto both = engine::Button::create("img/ok.png", "img/ok.png", "");
  auto normalOnly = engine::Button::create("img/ok.png", "", "");
  auto image = engine::ImageView::create("img/bg.png");
  auto noImage = engine::ImageView::create("");
  holder->addChild(both);
  holder->addChild(normalOnly);
  holder->addChild(image);
  holder->addChild(noImage);
  auto& cache = host().director.getTextureCache();
  // Three loads of one file: the normal and pressed images of `both`, and the normal image of
  // `normalOnly`. The empty paths add none.
  ASSERT_EQ(cache.loadCount(plain), 3);

  // A language folder ahead of the plain one now holds its own ok.png.
  const std::string vn = res.write("vn/img/ok.png", "png");
  fileUtils().addSearchPath(res.root() + "src/vn/", FileUtils::Where::Front);
  settings->Dispatch();
  EXPECT_EQ(both->getNormalFullPath(), vn);
  EXPECT_EQ(both->getPressedFullPath(), vn);
  EXPECT_EQ(both->getDisabledFullPath(), "");
  EXPECT_EQ(normalOnly->getNormalFullPath(), vn);
  EXPECT_EQ(cache.loadCount(vn),
            3);  // two of `both`, one of `normalOnly`: empty paths load nothing
  // The language folder has no bg.png, so the lookup falls through to the plain folder. The path
  // stays the same but the file is still loaded again: once at creation and once on dispatch makes
  // 2.
  EXPECT_EQ(image->getFullPath(), res.root() + "src/img/bg.png");
  EXPECT_EQ(cache.loadCount(res.root() + "src/img/bg.png"), 2);
  EXPECT_EQ(noImage->getFullPath(), "");
  EXPECT_EQ(both->getNormalFile().file, "img/ok.png");  // the path as given is kept
}

}  // namespace
}  // namespace lk
