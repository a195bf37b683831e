// The dev server's HTTP side, spoken to over loopback with a plain HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "devserver/lib/DevServer.h"

namespace lk::devserver {
namespace {

namespace fs = std::filesystem;

// The navigation document for the demo package. Tests compare the server's answer with it as a
// whole or look for its login_download_url.
nlohmann::json navReply() {
  return {{"login_ip", "127.0.0.1"}, {"port", 9000}, {"login_download_url", "http://x/"},
          {"default_language", 1}, {"language", "en"}};
}

// Gives each test a folder named after the process id and the test, so tests running side by side
// do not share files. The static root is the "files" folder inside it; secret.txt lies one level
// above, as the file that must not be reachable.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("devserver_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "files" / "sub");
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before a server reads it.
    std::ofstream(dir / "files" / "sub" / "a.txt") << "hello";
    std::ofstream(dir / "secret.txt") << "outside";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Sets the demo package, the statistics file and the static root over whatever the given
  // configuration holds; the other settings stay the test's own. A failed start is reported with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<DevServer> startWith(DevServerConfig c) {
    c.navigation["com.demo.app"] = navReply();
    c.statisticsFile = (dir / "stats.jsonl").string();
    c.staticRoot = (dir / "files").string();
    auto s = std::make_unique<DevServer>(c);
    EXPECT_TRUE(s->start());
    return s;
  }

  fs::path dir;
};


// The mode is switched on a running server, so each case also shows that the change takes effect
// from the next request on.
TEST_F(DevServerTest, NavigationModes) {
  auto server = startWith({});
  httplib::Client cli("127.0.0.1", server->port());
  struct Case {
    NavMode mode;
    int status;
    bool json;
    bool valid;
  } cases[] = {{NavMode::Ok, 200, true, true},
               {NavMode::Fail, 500, false, false},
               {NavMode::Garbage, 200, false, false},
               {NavMode::Invalid, 200, true, false}};
  for (const auto& c : cases) {
    server->setNavMode(c.mode);
    auto res = cli.Get("/nav/com.demo.app");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // With exceptions turned off, a body that is not JSON gives a discarded value. That separates
    // Garbage, which does not parse, from Invalid, which parses but lacks the download address.
    auto doc = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_EQ(!doc.is_discarded(), c.json);
    EXPECT_EQ(doc.is_object() && doc.contains("login_download_url"), c.valid);
  }
  server->setNavMode(NavMode::Ok);
  auto unknown = cli.Get("/nav/com.other.app");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  // Four requests from the cases and one for the unknown package: a request answered with 404 is
  // counted too.
  EXPECT_EQ(server->navRequests(), 5);
}

// With navFailFirst at 2, requests one and two get the configured 502 and the third gets the full
// document.
TEST_F(DevServerTest, FailFirstThenAnswer) {
  DevServerConfig c;
  c.navFailFirst = 2;
  c.navStatus = 502;
  auto server = startWith(c);
  httplib::Client cli("127.0.0.1", server->port());
  EXPECT_EQ(cli.Get("/nav/com.demo.app")->status, 502);
  EXPECT_EQ(cli.Get("/nav/com.demo.app")->status, 502);
  auto ok = cli.Get("/nav/com.demo.app");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(nlohmann::json::parse(ok->body), navReply());
}

TEST_F(DevServerTest, HangingNavigationEndsWhenTheServerStops) {
  DevServerConfig c;
  c.navMode = NavMode::Hang;
  auto server = startWith(c);
  // The main thread is blocked in its request, so another thread has to stop the server. It waits
  // for the request count to leave 0, so that the stop meets a request already hanging rather than
  // one still to come.
  std::thread stopper([&] {
    while (server->navRequests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->stop();
  });
  httplib::Client cli("127.0.0.1", server->port());
  cli.set_read_timeout(10, 0);
  auto res = cli.Get("/nav/com.demo.app");
  stopper.join();
  // Either end is accepted: the connection closes without a reply, or the server still manages to
  // send 503. The read timeout of ten seconds keeps the client from waiting for good.
  EXPECT_TRUE(!res || res->status == 503);
}

TEST_F(DevServerTest, StatisticsRecordsEachBodyDecodedEvenWhenLarge) {
  auto server = startWith({});
  httplib::Client cli("127.0.0.1", server->port());
  nlohmann::json small = {{"type", "ScriptError"}, {"reason", "x"}};
  nlohmann::json large = {{"type", "ScriptError"}, {"reason", std::string(100000, 'a')}};
  for (const auto& rec : {small, large}) {
    // The JSON goes into the form body without percent-encoding, which works for these records
    // because they contain no ampersand, plus or percent sign.
    auto res = cli.Post("/api/statistical/app", "d=" + rec.dump(),
                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // A body that cannot be decoded still gets 200 and is kept whole, with its "d=", under
  // "undecoded".
  auto bad = cli.Post("/api/statistical/app", "d={not json", "application/x-www-form-urlencoded");
  EXPECT_EQ(bad->status, 200);
  auto got = server->statistics();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], small);
  EXPECT_EQ(got[1], large);
  EXPECT_EQ(got[2]["undecoded"], "d={not json");
  // The file holds one JSON document per line, so the three posts must give three lines that parse
  // by themselves, the undecodable one included.
  std::ifstream in(dir / "stats.jsonl");
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded());
    ++lines;
  }
  EXPECT_EQ(lines, 3);
}

TEST_F(DevServerTest, StaticFilesStayInsideTheirRoot) {
  auto server = startWith({});
  httplib::Client cli("127.0.0.1", server->port());
  auto ok = cli.Get("/files/sub/a.txt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  // Three ways out of the root, plain, through a subfolder and with the dots percent-encoded, then
  // a file that does not exist. The exact status is left open; what counts is that it is not 200
  // and that the outside file's text does not appear.
  for (const char* path : {"/files/../secret.txt", "/files/sub/../../secret.txt",
                           "/files/%2e%2e/secret.txt", "/files/missing.txt"}) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    EXPECT_EQ(res->body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(DevServerTest, TwoNavigationUrlsAnswerWithDelaysOfTheirOwn) {
  DevServerConfig c;
  c.navDelayMs = 300;
  // A mirror is given as prefix, delay in milliseconds and an optional mode. The backup names no
  // mode and answers normally here, while the other has Garbage for itself alone.
  c.navMirrors.push_back({"/nav-backup/", 0, std::nullopt});
  c.navMirrors.push_back({"/nav-broken/", 0, NavMode::Garbage});
  auto server = startWith(c);
  // Both asked at once: the backup, without a delay, answers while the main still waits.
  std::vector<std::string> order;
  std::mutex mu;
  // Runs on two threads, so each call has a client of its own and the shared list is locked. A
  // failed request adds " failed" to its entry, so the comparison below checks success as well as
  // order.
  auto ask = [&](const std::string& path) {
    httplib::Client cli("127.0.0.1", server->port());
    auto res = cli.Get(path);
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(path + (res && res->status == 200 ? "" : " failed"));
  };
  std::thread slow(ask, "/nav/com.demo.app"), fast(ask, "/nav-backup/com.demo.app");
  slow.join();
  fast.join();
  // The order rests on the main address's delay of 300 ms, which leaves the backup that long to
  // finish first.
  EXPECT_EQ(order, (std::vector<std::string>{"/nav-backup/com.demo.app", "/nav/com.demo.app"}));
  httplib::Client cli("127.0.0.1", server->port());
  auto broken = cli.Get("/nav-broken/com.demo.app");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(nlohmann::json::parse(broken->body, nullptr, false).is_discarded());
  EXPECT_EQ(server->navRequests("/nav/"), 1);
  EXPECT_EQ(server->navRequests("/nav-backup/"), 1);
  // Without a prefix the count covers the main address and both mirrors, one request each.
  EXPECT_EQ(server->navRequests(), 3);
}

TEST_F(DevServerTest, StaticRequestsAreCounted) {
  auto server = startWith({});
  httplib::Client cli("127.0.0.1", server->port());
  cli.Get("/files/sub/a.txt");
  cli.Get("/files/missing.txt");
  cli.Get("/nav/com.demo.app");
  // The missing file counts as a static request as well; the navigation request does not.
  EXPECT_EQ(server->staticRequests(), 2);
}

// An empty object is enough, since everything has a default. Refused are wrong JSON types, unknown
// mode names, and mirrors that lack a prefix or take "/nav/", where the main navigation answers by
// default.
TEST(DevServerConfigTest, RejectsDocumentsItCannotUse) {
  struct Case {
    const char* doc;
    bool ok;
  } cases[] = {
      {R"({})", true},
      {R"({"navigation":{"mode":"fail","status":503,"packages":{"a":{"x":1}}}})", true},
      {R"([])", false},
      {R"({"navigation":[]})", false},
      {R"({"navigation":{"mode":"sometimes"}})", false},
      {R"({"navigation":{"packages":[1]}})", false},
      {R"({"port":"eighty"})", false},
      {R"({"navigation":{"mirrors":[{"prefix":"/b/","delay_ms":10,"mode":"hang"}]}})", true},
      {R"({"navigation":{"mirrors":{"prefix":"/b/"}}})", false},
      {R"({"navigation":{"mirrors":[{"prefix":"/nav/"}]}})", false},
      {R"({"navigation":{"mirrors":[{"delay_ms":10}]}})", false},
      {R"({"navigation":{"mirrors":[{"prefix":"/b/","mode":"often"}]}})", false},
  };
  for (const auto& c : cases) {
    std::string err;
    auto cfg = DevServerConfig::fromJson(nlohmann::json::parse(c.doc), "/base", &err);
    EXPECT_EQ(cfg.has_value(), c.ok) << c.doc << " " << err;
    // A refusal must also say why.
    if (!c.ok) {
      EXPECT_FALSE(err.empty()) << c.doc;
    }
  }
  std::string err;
  auto cfg = DevServerConfig::fromJson(
      nlohmann::json::parse(R"({"navigation":{"prefix":"api/nav"},"static":{"root":"tree"}})"),
      "/base", &err);
  ASSERT_TRUE(cfg);
  // A prefix gets its missing slashes at both ends, and a relative static root is taken from the
  // base folder passed in.
  EXPECT_EQ(cfg->navPrefix, "/api/nav/");
  EXPECT_EQ(cfg->staticRoot, "/base/tree");
}

}  // namespace
}  // namespace lk::devserver
