// The navigation refresh: the order of the URLs, the staggered requests and the late-reply
// rules on the virtual clock against a loopback server, and what GetNavConfig stores and
// falls back to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <utility>
#include <vector>

#include "bootstrap/BuildConfigAccess.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/login/NavigationUrl.h"
#include "platform/Host.h"
#include "platform/IoWait.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using Reply = test::TestHttpServer::Reply;

constexpr const char* kPkg = "com.test.nav";

Json config(const std::string& ip) {
  return {{"login_ip", ip}, {"port", 9000}, {"login_download_url", "http://h/"},
          {"default_language", 1}, {"language", "en"}};
}
Reply valid(const std::string& ip) { return {200, config(ip).dump(), "application/json"}; }
Reply hang() { return {200, config("late").dump(), "application/json", {}, test::TestHttpServer::Mode::Hang}; }

class NavigationUrlTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    freezeClock();  // time moves only when a test says so
  }
  void TearDown() override {
    nav.reset();
    gCoros_Reset();
    server.stop();
    LoopTest::TearDown();
  }
  std::string base(const std::string& name) const { return server.url("/" + name + "/"); }
  std::string full(const std::string& name) const { return base(name) + kPkg; }
  void route(const std::string& name, Reply r) { server.route("GET", "/" + name + "/" + kPkg, r); }
  // Holds the server's answers until the test releases it, so an answer reaches the client
  // only after the test has set the clock or the cycle, however fast the machine delivers.
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool released = false;
    void release() {
      if (!std::exchange(released, true)) open.set_value();
    }
    ~Gate() { release(); }  // a failed assertion lets the handlers go too
  };
  void routeGated(const std::string& name, Reply r, Gate& gate) {
    server.route("GET", "/" + name + "/" + kPkg,
                 [r, opened = gate.opened](const test::TestHttpServer::Request&) {
                   opened.wait_for(std::chrono::seconds(60));
                   return r;
                 });
  }
  int64_t stored(const std::string& name) {
    return userDefaults().getIntegerForKey(NavigationUrl::priorityKey(full(name)), -1);
  }
  void store(const std::string& name, int64_t v) {
    userDefaults().setIntegerForKey(NavigationUrl::priorityKey(full(name)), v);
  }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& e : nav->urls) out.push_back(e.url);
    return out;
  }
  // Which of the server's paths were asked, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path.substr(1, r.path.find('/', 1) - 1));
    return out;
  }
  void make(const std::string& main, Json backups) {
    Json b = Json::array();
    for (const auto& v : backups) b.push_back(v.is_string() ? Json(base(v)) : v);
    nav = NavigationUrl::create(main.empty() ? "" : base(main), b, kPkg);
  }
  void fetch() {
    nav->fetch([this](const std::optional<Json>& cfg) {
      ++calls;
      result = cfg;
    });
  }
  // One frame of the frozen clock, after `ms` of time.
  void frameAfter(double ms) {
    clock_.advanceMs(ms);
    host().loop.runFrame();
  }
  // Frames (no time passing) until the server has had `n` requests.
  bool untilAsked(size_t n) {
    return test::runUntilIo([&] { return server.requestCount() >= n; });
  }

  test::TestHttpServer server;
  std::shared_ptr<NavigationUrl> nav;
  int calls = 0;
  std::optional<Json> result;
};

TEST_F(NavigationUrlTest, OrderOfTheUrls) {
  struct Case {
    const char* name;
    std::string main;
    Json backups;
    std::map<std::string, int64_t> storedBefore;
    std::vector<std::pair<std::string, int64_t>> expected;  // name, priority
  } cases[] = {
      {"defaults", "m", {"b1", "b2"}, {}, {{"m", 0}, {"b1", 60001}, {"b2", 60002}}},
      {"one failure of the main", "m", {"b1"}, {{"m", 1000}}, {{"m", 1000}, {"b1", 60001}}},
      {"a fast backup first", "m", {"b1"}, {{"m", 1000}, {"b1", 350}}, {{"b1", 350}, {"m", 1000}}},
      {"a stored 0 leaves the default", "m", {"b1"}, {{"b1", 0}}, {{"m", 0}, {"b1", 60001}}},
      {"the main again as second backup", "m", {"b1", "m"}, {}, {{"b1", 60001}, {"m", 60002}}},
      {"positions that are not texts keep their number", "m", {nullptr, "b2"}, {},
       {{"m", 0}, {"b2", 60002}}},
      {"no main", "", {"b1"}, {}, {{"b1", 60001}}},
      {"nothing", "", Json::array(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"m", "b1", "b2"}) userDefaults().deleteValueForKey(NavigationUrl::priorityKey(full(n)));
    for (const auto& [n, v] : c.storedBefore) store(n, v);
    make(c.main, c.backups);
    ASSERT_EQ(nav->urls.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(nav->urls[i].url, full(c.expected[i].first));
      EXPECT_EQ(nav->urls[i].priority, c.expected[i].second);
    }
  }
  // A base URL without its "/" gets one.
  nav = NavigationUrl::create(server.url("/m"), Json::array(), kPkg);
  EXPECT_EQ(order(), std::vector<std::string>{full("m")});
}

TEST_F(NavigationUrlTest, OneRequestEveryTwoSecondsInOrder) {
  store("m", 1000);  // one earlier failure; the backup has none
  route("m", hang());
  route("b1", hang());
  route("b2", valid("b2"));
  make("m", {"b1", "b2"});
  fetch();
  frameAfter(0);  // the timers' count begins
  frameAfter(0);  // the first fires on the next tick
  ASSERT_TRUE(untilAsked(1));
  EXPECT_EQ(asked(), std::vector<std::string>{"m"});
  EXPECT_TRUE(logged("http read:" + full("m")));
  frameAfter(1999);
  test::runFramesIo(3);
  EXPECT_EQ(server.requestCount(), 1u) << "the backup waits its 2 s";
  frameAfter(1);
  ASSERT_TRUE(untilAsked(2));
  frameAfter(2000);
  ASSERT_TRUE(untilAsked(3));
  EXPECT_EQ(asked(), (std::vector<std::string>{"m", "b1", "b2"}));
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  EXPECT_EQ(result->value("login_ip", ""), "b2");
}

TEST_F(NavigationUrlTest, ABackupThatAnswersWhileTheMainIsOutstandingWins) {
  route("m", hang());
  // The backup answers only once the test has moved the clock to 2.5 s, however soon the
  // machine would have delivered its answer.
  Gate gate;
  routeGated("b1", valid("b1"), gate);
  make("m", {"b1"});
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(untilAsked(1));
  frameAfter(2000);
  ASSERT_TRUE(untilAsked(2));
  clock_.advanceMs(500);  // the backup's answer comes at 2.5 s
  gate.release();
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value("login_ip", ""), "b1");
  EXPECT_EQ(stored("b1"), 500);
  EXPECT_TRUE(logged("导航信息获取成功" + full("b1") + " 500"));
  // The main's failure at 4 s never counts: the cycle is over.
  frameAfter(2000);
  test::runFramesIo(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stored("m"), -1) << "the outstanding main keeps its priority";
  EXPECT_EQ(host().http.activeCount(), 0u);
}

TEST_F(NavigationUrlTest, AnInvalidReplyCostsItsUrlAndTheNextCanWin) {
  Json noUrl = config("m");
  noUrl.erase("login_download_url");
  route("m", Reply{200, noUrl.dump(), "application/json"});
  route("b1", valid("b1"));
  make("m", {"b1"});
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(test::runUntilIo([&] { return stored("m") != -1; }));
  EXPECT_EQ(stored("m"), 1000);
  EXPECT_TRUE(logged("导航json解析失败" + full("m")));
  EXPECT_EQ(calls, 0) << "one URL is still to come";
  frameAfter(2000);
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  EXPECT_EQ(result->value("login_ip", ""), "b1");
}

TEST_F(NavigationUrlTest, RepliesAreLoggedBoundedAndEscaped) {
  route("m", Reply{503, "line one\nforged line\x1b[2J" + std::string(5000, 'x'), "text/plain"});
  make("m", Json::array());
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  EXPECT_EQ(countLogs("forged line"), 1);
  for (const auto& l : logs) {
    EXPECT_EQ(l.find('\n'), std::string::npos) << "a reply starts no line of its own";
    EXPECT_EQ(l.find('\x1b'), std::string::npos);
    EXPECT_LT(l.size(), 2000u);
  }
  EXPECT_TRUE(logged("response:line one\\nforged line\\x1b"));
}

TEST_F(NavigationUrlTest, EveryUrlFailingGivesNothingOnce) {
  route("m", Reply{404, "no", "text/plain"});
  route("b1", Reply{200, "<html>", "text/html"});
  route("b2", hang());
  make("m", {"b1", "b2"});
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(test::runUntilIo([&] { return stored("m") != -1; }));
  EXPECT_TRUE(logged("response:no"));
  frameAfter(2000);
  ASSERT_TRUE(test::runUntilIo([&] { return stored("b1") != -1; }));
  frameAfter(2000);
  ASSERT_TRUE(untilAsked(3));
  EXPECT_EQ(calls, 0);
  frameAfter(4000);  // the last one's time-out
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result);
  EXPECT_EQ(stored("m"), 1000);
  EXPECT_EQ(stored("b1"), 61001);
  EXPECT_EQ(stored("b2"), 61002);
}

TEST_F(NavigationUrlTest, NoUrlGivesNothingOnTheNextTick) {
  make("", Json::array());
  fetch();
  EXPECT_EQ(calls, 0) << "never from inside fetch";
  frameAfter(0);
  frameAfter(0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result);
}

TEST_F(NavigationUrlTest, AReplyOfAnEarlierCycleIsDropped) {
  // Each cycle's request gets a configuration of its own behind a gate of its own, so the
  // earlier cycle's valid reply reaches the client first: taken by mistake, it would be the
  // configuration handed over, and the current cycle's request would be aborted.
  Gate earlier, current;
  auto entered = std::make_shared<std::atomic<int>>(0);
  server.route("GET", std::string("/m/") + kPkg,
               [entered, gates = std::vector<std::shared_future<void>>{earlier.opened,
                                                                       current.opened}](
                   const test::TestHttpServer::Request&) {
                 const int n = (*entered)++;
                 gates.at(n == 0 ? 0 : 1).wait_for(std::chrono::seconds(60));
                 return valid(n == 0 ? "earlier-cycle" : "current-cycle");
               });
  make("m", Json::array());
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(test::runUntilIo([&] { return *entered >= 1; }));
  fetch();  // a new cycle while the first one's request is out
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(test::runUntilIo([&] { return *entered >= 2; }));
  earlier.release();
  ASSERT_TRUE(test::runUntilIo([&] { return countLogs("readyState:") >= 1 || calls > 0; }));
  current.release();
  ASSERT_TRUE(test::runUntilIo([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value("login_ip", ""), "current-cycle");
  test::runFramesIo(5);
  EXPECT_EQ(calls, 1) << "one answer per cycle, from the current one";
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(NavigationUrlTest, EndingTheObjectEndsItsCycleQuietly) {
  route("m", hang());
  route("b1", valid("b1"));
  make("m", {"b1"});
  fetch();
  frameAfter(0);
  frameAfter(0);
  ASSERT_TRUE(untilAsked(1));
  nav.reset();
  frameAfter(5000);
  test::runFramesIo(5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.requestCount(), 1u) << "the pending backup never started";
}

// GetNavConfig inside a task: what it stores and what it falls back to.
class GetNavConfigTest : public NavigationUrlTest {
 protected:
  std::string storedFile() const { return writableDir + "download/apk.cfg"; }
  void writeStored(const std::string& text) {
    fs::create_directories(writableDir + "download");
    std::ofstream(storedFile()) << text;
  }
  std::string readStored() const {
    std::ifstream in(storedFile());
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Runs GetNavConfig to its end; its waits count frames, so the clock may stand still.
  std::optional<Json> run(const std::string& main) {
    Json c = {{"PKG_NAME", kPkg}, {"BackupNavUrls", Json::array()}};
    if (!main.empty()) c["DomainUrl"] = base(main);
    setBuildConfig(c);
    bool done = false;
    std::optional<Json> out;
    go([&]() -> Task<> {
      out = co_await GetNavConfig();
      done = true;
    });
    EXPECT_TRUE(test::runUntilIo([&] {
      goexec();
      return done;
    }));
    return out;
  }
};

TEST_F(GetNavConfigTest, ANewConfigurationIsStoredReEncoded) {
  writeStored(config("old").dump());
  route("m", Reply{200, "{ \"login_ip\" : \"new\", \"port\":1, \"login_download_url\":\"u\", "
                        "\"default_language\":1 }",
                   "application/json"});
  auto cfg = run("m");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->value("login_ip", ""), "new");
  EXPECT_EQ(readStored(), encodeJson(*cfg)) << "the decoded reply, encoded again";
  EXPECT_FALSE(fs::exists(storedFile() + ".tmp"));
  EXPECT_TRUE(logged(" ** GetNavConfig() ** "));
}

TEST_F(GetNavConfigTest, WithoutAReplyTheStoredConfigurationServes) {
  const std::string old = config("old").dump();
  writeStored(old);
  route("m", Reply{500, "down", "text/plain"});
  auto cfg = run("m");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->value("login_ip", ""), "old");
  EXPECT_EQ(readStored(), old) << "the stored file is unchanged";
  EXPECT_TRUE(logged("获取导航服信息失败，使用上一次的配置"));
}

TEST_F(GetNavConfigTest, AReplyThatCannotBeStoredDeletesTheStoredFile) {
  writeStored(config("old").dump());
  fs::create_directories(storedFile() + ".tmp");  // the temporary file cannot be written
  route("m", valid("new"));
  auto cfg = run("m");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->value("login_ip", ""), "old") << "the configuration read before the write";
  EXPECT_FALSE(fs::exists(storedFile())) << "the next start fetches again";
  EXPECT_TRUE(logged("写入新的导航服信息失败，清除导航数据，并使用上一次的配置"));
}

TEST_F(GetNavConfigTest, NoUrlAndNothingStoredGiveNothing) {
  auto cfg = run("");
  EXPECT_FALSE(cfg);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace lk
