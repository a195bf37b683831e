// The dev server's HTTP side, spoken to over loopback with a plain HTTP client, and the
// dev server program's ports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "support/ChildProcess.h"
#include "support/ReadFile.h"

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

// The port of the configuration is taken only as a whole number up to 65535; anything else
// is refused with the key named, instead of being cut to 16 bits (70000 would listen on 4464)
// or read as the nearest whole number.
TEST(DevServerConfigTest, APortIsAWholeNumberUpTo65535) {
  struct Case {
    const char* doc;
    std::optional<int> port;  // nothing: refused
  } cases[] = {
      {R"({})", 0},
      {R"({"port":0})", 0},
      {R"({"port":1})", 1},
      {R"({"port":18700})", 18700},
      {R"({"port":65535})", 65535},
      {R"({"port":65536})", std::nullopt},
      {R"({"port":70000})", std::nullopt},
      {R"({"port":-5})", std::nullopt},
      {R"({"port":18700.5})", std::nullopt},
      {R"({"port":1e3})", std::nullopt},
      {R"({"port":"18700"})", std::nullopt},
      {R"({"port":true})", std::nullopt},
      {R"({"port":null})", std::nullopt},
      {R"({"port":18446744073709551615})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string err;
    auto cfg = DevServerConfig::fromJson(nlohmann::json::parse(c.doc), "/base", &err);
    ASSERT_EQ(cfg.has_value(), c.port.has_value()) << c.doc << " " << err;
    if (cfg) {
      EXPECT_EQ(cfg->port, *c.port) << c.doc;
    } else {
      EXPECT_EQ(err.rfind("\"port\" is ", 0), 0u) << c.doc << ": " << err;
      EXPECT_NE(err.find("not a port"), std::string::npos) << c.doc << ": " << err;
    }
  }
}

TEST(DevServerConfigTest, APortOnTheCommandLineIsDecimalDigitsUpTo65535) {
  struct Case {
    const char* text;
    std::optional<int> port;
  } cases[] = {
      {"0", 0},
      {"1", 1},
      {"18700", 18700},
      {"65535", 65535},
      {"018700", 18700},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"abc", std::nullopt},
      {"19604x", std::nullopt},
      {"1e3", std::nullopt},
      {"0x50", std::nullopt},
      {" 80", std::nullopt},
      {"80 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(portFromText(c.text), c.port) << "\"" << c.text << "\"";
}

// The program itself: a bad port, on the command line or in the file, ends it at once with one
// line that names it, before it listens anywhere; a good one is the port it says it serves on.
class DevServerProgramTest : public DevServerTest {
 protected:
  fs::path config(const std::string& text) const {
    std::ofstream(dir / "devserver.json") << text;
    return dir / "devserver.json";
  }
};

const std::string kDevServer = std::string(LK_BUILD_DIR) + "/tools/launcher-devserver";

TEST_F(DevServerProgramTest, ABadPortIsRefusedInOneLine) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  } cases[] = {
      {"{}", {"--port", "70000"}, 2, "launcher-devserver: --port 70000 is not a port"},
      {"{}", {"--port", "65536"}, 2, "launcher-devserver: --port 65536 is not a port"},
      {"{}", {"--port", "abc"}, 2, "launcher-devserver: --port abc is not a port"},
      {"{}", {"--port", "19604x"}, 2, "launcher-devserver: --port 19604x is not a port"},
      {"{}", {"--port", "1e3"}, 2, "launcher-devserver: --port 1e3 is not a port"},
      {"{}", {"--port", "-5"}, 2, "launcher-devserver: --port -5 is not a port"},
      {"{}", {"--port", ""}, 2, "launcher-devserver: --port  is not a port"},
      {R"({"port": 70000})", {}, 1, "\"port\" is 70000, not a port"},
      {R"({"port": -5})", {}, 1, "\"port\" is -5, not a port"},
      {R"({"port": "18700"})", {}, 1, "\"port\" is \"18700\", not a port"},
      {R"({"login": {"port": 70001}})", {}, 1, "login: \"port\" is 70001, not a port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--config", config(c.file).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.begin(), kDevServer);
    test::SpawnedProgram run(args, test::environmentWith({}), dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(run.started());
    // A server that took the port would serve until stopped; the watchdog ends the case.
    ASSERT_TRUE(run.waitForEnd(std::chrono::seconds(20))) << "it serves: " << run.out();
    ASSERT_TRUE(run.end()->exited);
    EXPECT_EQ(run.end()->exitCode, c.exitCode);
    const std::string err = run.err();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(run.out().find("serving on"), std::string::npos) << run.out();
  }
}

TEST_F(DevServerProgramTest, ItSaysThePortItListensOn) {
  // Port 0 on the command line: a free one, named in the line, the port file and by a client.
  const fs::path portFile = dir / "port";
  test::SpawnedProgram server({kDevServer, "--config", config("{}").string(), "--port", "0",
                               "--port-file", portFile.string()},
                              test::environmentWith({}), dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(server.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.out().find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string out = server.out();
  std::smatch said;
  ASSERT_TRUE(
      std::regex_search(out, said, std::regex("serving on http://127\\.0\\.0\\.1:([0-9]+) ")))
      << out << server.err();
  const int port = std::stoi(said[1].str());
  EXPECT_GT(port, 0);
  EXPECT_EQ(test::readFile(portFile), std::to_string(port) + "\n");
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/nav/com.demo.app");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  server.stop(SIGTERM);
  ASSERT_TRUE(server.end());
  EXPECT_TRUE(server.end()->exited);
  EXPECT_EQ(server.end()->exitCode, 0);
}

}  // namespace
}  // namespace lk::devserver
