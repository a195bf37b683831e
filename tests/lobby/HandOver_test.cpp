// GetVersionDone and the hand-over to the sample lobby: the lobby's base in its order, the
// game manager's Init, LogicMain or "hall.src.main", the case-sensitive drop, a module that
// raises, a lobby that fails to load (its digest flag cleared, the login screen kept), the
// retry question, and a second hand-over that opens a newer edition.
#include <gtest/gtest.h>

#include "LobbyTest.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/login/DownloadingHall.h"
#include "platform/engine/Node.h"
#include "runtime/Log.h"

namespace lk {
namespace {

class HandOverTest : public test::LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    loadDownloader();  // an empty server table: nothing to update
    strip = std::make_shared<test::TestStrip>(scene);
  }
  void TearDown() override {
    // Loaders go before cached values, since some capture locals of the finished test body by
    // reference and must not run again. The drop is needed too: dropLobby skips names that
    // lobbyPackageOf assigns to no package.
    for (const auto& name : fakes) modules().unregisterLoader(name);
    for (const auto& name : fakes) modules().drop(name);
    strip.reset();
    LobbyTest::TearDown();
  }
  void fake(const std::string& name, ModuleCache::Loader loader) {
    fakes.push_back(name);
    modules().registerLoader(name, std::move(loader));
  }
  // The flow gets only a weak reference, so the fixture's strip member is what keeps the strip
  // alive while the coroutine runs.
  void login() { go(GetVersionDone, std::weak_ptr<LoginStrip>(strip)); }
  bool lobbyShown(int maxFrames = 600) {
    return runUntil([&] { return logged("hall.src.main: lobby shown"); }, maxFrames);
  }
  // Frames until the pool has nothing left.
  void settle() {
    runUntil([] { return gCoros_Count() == 0; });
    goexec();
  }

  std::shared_ptr<test::TestStrip> strip;
  std::vector<std::string> fakes;
};

TEST_F(HandOverTest, TheSampleLobbyTakesOverWithItsBaseLoadedInOrder) {
  installTree(test::samplePackage(), &*key);
  auto account = std::make_shared<LoginData>();
  account->SetAccount("alice7");
  env().set<LoginData>(LoginData::kGlobal, account);
  login();
  ASSERT_TRUE(lobbyShown());
  settle();
  // The whole list is compared, so an extra call or a changed order fails. TestStrip truncates
  // percentages to integers, so 50.0 is recorded as "percent 50".
  const std::vector<std::string> expected = {"hide", "show", "tips 正在进入大厅...", "percent 50",
                                             "percent 100"};
  EXPECT_EQ(strip->events, expected);
  // TestStrip creates the layer on the first loadingLayer call, so a non-null layer shows that the
  // flow asked for it even with nothing to download.
  ASSERT_TRUE(strip->layer);
  EXPECT_FALSE(strip->layer->loadingBar()->isVisible()) << "nothing to update: untouched";
  EXPECT_EQ(strip->layer->tips()->getString(), "");
  for (const char* slot : {lobby::kUserDataSlot, lobby::kGameDataSlot, lobby::kToolsSlot})
    EXPECT_TRUE(env().get<LobbyObject>(slot)) << slot;
  EXPECT_TRUE(env().get<LobbyGameManager>(kGameManagerSlot));
  for (const char* m : {lobby::kDefModule, lobby::kConstGameModule, lobby::kGameInfoManagerModule,
                        lobby::kMainModule})
    EXPECT_TRUE(modules().isLoaded(m)) << m;
  EXPECT_NE(dump().find("sample lobby, edition 1"), std::string::npos) << dump();
  EXPECT_NE(dump().find("alice7"), std::string::npos) << "the account of the login";
  EXPECT_EQ(countLogs("hall.src.main: lobby shown for account 'alice7'"), 1);
}

TEST_F(HandOverTest, InitIsCalledOnceAfterTheBaseAndBeforeTheEntry) {
  installTree(test::samplePackage(), &*key);
  std::vector<std::string> order;
  // A local class cannot use the enclosing function's automatic variables, so the recorder reaches
  // the list through a pointer member of the same name.
  struct Recorder : LobbyGameManager {
    std::vector<std::string>* order;
    void Init() override { order->push_back("Init"); }
  };
  fake(lobby::kGameInfoManagerModule, [&](const std::string& n) -> std::any {
    order.push_back(n);
    auto gm = std::make_shared<Recorder>();
    gm->order = &order;
    env().set<LobbyGameManager>(kGameManagerSlot, gm);
    return {};
  });
  fake(lobby::kMainModule, [&](const std::string& n) -> std::any {
    order.push_back(n);
    return {};
  });
  login();
  // Settling after the third entry and then comparing the full list exposes a late second Init as
  // a fourth element.
  ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
  settle();
  EXPECT_EQ(order, (std::vector<std::string>{lobby::kGameInfoManagerModule, "Init",
                                              lobby::kMainModule}));
}

TEST_F(HandOverTest, WithLogicMainTheExchangeIsTriedAndLogicMainRunsInsteadOfTheMainModule) {
  installTree(test::samplePackage(), &*key);
  struct Case {
    const char* what;
    std::function<void()> exchange;  // registers "exchange.src.main", or not
    bool exchangeLoaded;
  };
  int calls = 0;
  const std::vector<Case> cases = {
      {"no exchange package", [] {}, false},
      {"an exchange that raises",
       [&] {
         fake(lobby::kExchangeMainModule,
              [](const std::string&) -> std::any { throw std::runtime_error("bad exchange"); });
       },
       false},
      {"an exchange that loads",
       [&] { fake(lobby::kExchangeMainModule, [](const std::string&) -> std::any { return {}; }); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.exchange();
    calls = 0;
    logs.clear();
    env().set<LobbyLogicMain>(kLogicMainSlot, std::make_shared<LobbyLogicMain>([&] { ++calls; }));
    login();
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
    settle();
    EXPECT_EQ(calls, 1);
    // The third case's loader returns an empty std::any and still counts as loaded: the cache
    // records that the load succeeded, not that it gave a value.
    EXPECT_EQ(modules().isLoaded(lobby::kExchangeMainModule), c.exchangeLoaded);
    // The inequality of two bools demands exactly one of them: either the exchange is cached or
    // its failure is logged, never both or neither.
    EXPECT_TRUE(logged("exchange.src.main not loaded") != c.exchangeLoaded);
    EXPECT_FALSE(modules().isLoaded(lobby::kMainModule));
    EXPECT_FALSE(logged("lobby shown"));
    // The next case must start without this one's loader or cached modules. The names stay in
    // fakes, so TearDown unregisters them a second time.
    for (const auto& name : fakes) modules().unregisterLoader(name);
    dropLobby();
  }
}

TEST_F(HandOverTest, TheDropMatchesHallAndExchangeCaseSensitively) {
  installTree(test::samplePackage(), &*key);
  registerDownloadingHallModule();
  modules().require(kDownloadingHallModule);
  // The match is a plain substring: "my.hallway" goes because it contains "hall", while "nohal.l"
  // stays because the dot splits the word. "a.b.HALL" and "a.Exchange.b" stay because of their
  // capitals.
  const std::vector<std::pair<std::string, bool>> names = {
      {"my.hallway", true},       {"x.exchanger", true}, {"a.b.HALL", false},
      {"a.Exchange.b", false},    {"nohal.l", false},   {kDownloadingHallModule, false}};
  for (const auto& [name, dropped] : names) {
    if (name != kDownloadingHallModule)
      fake(name, [](const std::string&) -> std::any { return 1; });
    modules().require(name);
  }
  login();
  ASSERT_TRUE(lobbyShown());
  settle();
  for (const auto& [name, dropped] : names)
    EXPECT_EQ(modules().isLoaded(name), !dropped) << name;
  modules().drop(kDownloadingHallModule);
}

TEST_F(HandOverTest, ALobbyModuleThatRaisesEndsTheHandOverAndLeavesTheStripShown) {
  installTree(test::samplePackage(), &*key);
  fake(lobby::kDefModule,
       [](const std::string&) -> std::any { throw std::runtime_error("Def is broken"); });
  login();
  ASSERT_TRUE(runUntil([&] { return logged("Def is broken"); }));
  settle();
  EXPECT_TRUE(strip->shown);
  EXPECT_FALSE(modules().isLoaded(lobby::kMainModule));
  // GameInfoManager is what defines this global, so its absence shows that the base stopped at Def
  // and went no further.
  EXPECT_FALSE(env().has(kGameManagerSlot));
}

// The lobby's open checks its signature and its library, not every file, so a file damaged
// after the install is seen only when the lobby fails to load. Whatever fails while the
// lobby's modules load, the record's digest flag is cleared on disk (the next update then
// checks every file), the error ends the task, and the login screen with its strip stays.
// A lobby that loads, and a missing exchange package, which the hand-over ignores, keep the
// flag: no digest pass at every start.
TEST_F(HandOverTest, ALobbyThatFailsToLoadIsCheckedInFullByTheNextUpdate) {
  auto bottom = std::make_shared<BottomLayer>();
  env().set(BottomLayer::kGlobal, bottom);
  const ScreenClass loginScreen{"LoginLayer", [] {
                                  auto layer = engine::Layer::create();
                                  layer->setName("LoginLayer");
                                  return layer;
                                }};
  const std::string layout = hallTree() + "res/studio/csb/HallLayer.csb";
  auto logicMain = [&](std::function<void()> body) {
    env().set<LobbyLogicMain>(kLogicMainSlot, std::make_shared<LobbyLogicMain>(std::move(body)));
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool fails;
    const char* logs;  // the line that shows how it ended
  };
  const std::vector<Case> cases = {
      {"a layout with one byte appended",
       [&] { test::writeText(layout, test::readText(layout) + "x"); }, true, "cannot read"},
      {"a deleted layout", [&] { assets::removePath(layout); }, true, "file not found"},
      {"a base module that raises",
       [&] {
         fake(lobby::kDefModule,
              [](const std::string&) -> std::any { throw std::runtime_error("Def is broken"); });
       },
       true, "Def is broken"},
      {"no sGameManager after its module",
       [&] { fake(lobby::kGameInfoManagerModule, [](const std::string&) -> std::any { return {}; }); },
       true, "sGameManager is not defined"},
      {"a LogicMain that raises",
       [&] { logicMain([] { throw std::runtime_error("LogicMain is broken"); }); },
       true, "LogicMain is broken"},
      {"a healthy lobby", [] {}, false, "hall.src.main: lobby shown"},
      {"a LogicMain that runs without an exchange package",
       [&] { logicMain([] { print("LogicMain ran"); }); }, false, "LogicMain ran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installTree(test::samplePackage(), &*key);
    ASSERT_TRUE(env().get<hotfixJson>("hotfixJson")->SetCheckedMd5("hall", true));
    bottom->Show(loginScreen);
    logs.clear();
    strip->events.clear();
    c.prepare();
    login();
    settle();
    EXPECT_TRUE(logged(c.logs));
    if (c.fails) {
      EXPECT_FALSE(logged("hall.src.main: lobby shown"));
      EXPECT_FALSE(hotfixJson().GetCheckedMd5("hall")) << "cleared in the stored record";
      EXPECT_TRUE(bottom->Get("LoginLayer")) << "the login screen stays\n" << dump();
      EXPECT_TRUE(strip->shown);
      EXPECT_FALSE(bottom->Get("HallLayer"));
    } else {
      EXPECT_TRUE(hotfixJson().GetCheckedMd5("hall")) << "kept";
    }
    for (const auto& name : fakes) modules().unregisterLoader(name);
    fakes.clear();
    forgetLobby();
    env().erase(kLogicMainSlot);
  }
  bottom->Clear();
}

TEST_F(HandOverTest, ARefusedLobbyAsksWhetherToRetry) {
  installTree(test::samplePackage(), nullptr);  // unsigned
  login();
  ASSERT_TRUE(runUntil([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; }));
  // One line means that the flow stopped at the package check; a module load from the same tree
  // would have logged a second refusal.
  EXPECT_EQ(countLogs("lobby package hall refused:"), 1);
  EXPECT_FALSE(logged("hall.src.main"));

  // Retry: the update and the check run again; now the tree is signed.
  installTree(test::samplePackage(), &*key);
  driver->seconds(0.25);  // the box has grown
  ASSERT_TRUE(driver->tap("_lang_btn_confirm"));
  ASSERT_TRUE(lobbyShown());
  settle();
  EXPECT_FALSE(host().director.isEnded());
}

TEST_F(HandOverTest, CancellingTheRetryQuestionEndsTheApp) {
  login();  // no tree at all
  ASSERT_TRUE(runUntil([&] { return dump().find("更新大厅失败，是否重试?") != std::string::npos; }));
  driver->seconds(0.25);
  ASSERT_TRUE(driver->tap("_lang_btn_cancel"));
  runFrames(2);
  EXPECT_TRUE(host().director.isEnded());
  settle();
}

TEST_F(HandOverTest, ASecondHandOverAfterTheLibraryClosedOpensTheNewEdition) {
  installTree(test::samplePackage(), &*key);
  login();
  ASSERT_TRUE(lobbyShown());
  settle();
  // The lobby lets go of everything; the library closes.
  forgetLobby();
  ASSERT_EQ(LobbyLibrary::openCount(), 0);

  installTree(test::samplePackage("edition2"), &*key);
  logs.clear();
  login();
  ASSERT_TRUE(lobbyShown());
  settle();
  EXPECT_TRUE(logged("edition 2"));
  EXPECT_EQ(LobbyLibrary::openCount(), 1);
}

}  // namespace
}  // namespace lk
