// The once-per-installation filter of translation-service requests, and the shell's HTTP GET
// it sits in front of.
#include "launcherkit/login/TranslatePatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/utils.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Host.h"
#include "platform/store/UserDefaults.h"
#include "runtime/ModuleCache.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

class TranslatePatchTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    modules().clear();
    registerTranslatePatchModule();
    mainLoopCallback(gUpdate);
    // Stands in for the shell's request: records what reaches it.
    utils::set_req_http_data(
        [this](const std::string& url, const utils::HttpSuccessFn& ok, const utils::HttpFailedFn&) {
          reached.push_back(url);
          if (ok) ok("body");
        });
  }
  void TearDown() override {
    modules().clear();
    LoopTest::TearDown();
  }
  // Sends one request through the utils table; true when a callback ran.
  bool request(const std::string& url) {
    bool called = false;
    utils::req_http_data(
        url, [&](const std::string&) { called = true; }, [&] { called = true; });
    return called;
  }
  std::string translateUrl() const {
    return "https://" + translateServiceHost() + "/api/getTranslate?lang=en";
  }
  std::vector<std::string> reached;
};

TEST_F(TranslatePatchTest, FiltersTranslationRequestsForExactly1800Frames) {
  modules().require(kTranslatePatchModule);
  // The flag is stored at once, before the task has run.
  EXPECT_TRUE(userDefaults().getBoolForKey(kTranslatePatchKey));
  EXPECT_TRUE(request(translateUrl()));  // the task has not run yet
  reached.clear();

  runFrames(1);  // frame 1, the first run of the task: the filter goes in, for frames 1 to 1800
  struct Step {
    int frames;  // frames to run before the requests
    bool filtered;
  };
  for (const Step s : {Step{0, true}, Step{1799, true}, Step{1, false}}) {
    runFrames(s.frames);
    reached.clear();
    logs.clear();
    EXPECT_EQ(request(translateUrl()), !s.filtered);
    EXPECT_EQ(logged("PATCHED TRASNLATE, quit it."), s.filtered);
    // Other requests always pass, with their arguments.
    EXPECT_TRUE(request("https://cdn.example/api/getTranslate"));
    EXPECT_TRUE(request("https://" + translateServiceHost() + "/api/other"));
    EXPECT_EQ(reached.size(), s.filtered ? 2u : 3u);
  }
  goexec();
  EXPECT_EQ(gCoros_Count(), 0u);
}

TEST_F(TranslatePatchTest, RunsOncePerInstallationAndOncePerRun) {
  modules().require(kTranslatePatchModule);
  modules().require(kTranslatePatchModule);  // kept in the module cache: nothing again
  EXPECT_EQ(gCoros_Count(), 1u);
  runFrames(1801);
  goexec();
  EXPECT_EQ(gCoros_Count(), 0u);

  modules().clear();  // the next start of the app
  registerTranslatePatchModule();
  modules().require(kTranslatePatchModule);
  EXPECT_EQ(gCoros_Count(), 0u);
  runFrames(1);
  EXPECT_TRUE(request(translateUrl()));
}

TEST_F(TranslatePatchTest, EndingTheAppDuringThePatchPutsTheRequestBack) {
  modules().require(kTranslatePatchModule);
  runFrames(10);
  EXPECT_FALSE(request(translateUrl()));
  gCoros_Reset();
  EXPECT_TRUE(request(translateUrl()));
}

// The shell's own GET: which answers count as success.
class ReqHttpDataTest : public test::LoopTest {};

TEST_F(ReqHttpDataTest, SuccessIsStatus200To206) {
  test::TestHttpServer server;
  const std::pair<int, bool> cases[] = {
      {200, true}, {206, true}, {207, false}, {404, false}, {500, false}};
  for (const auto& [status, ok] : cases) {
    SCOPED_TRACE(status);
    std::string path = "/s" + std::to_string(status);
    server.route("GET", path, test::TestHttpServer::Reply{status, "{\"a\":1}"});
    std::optional<std::string> body;
    bool failed = false;
    utils::req_http_data(
        server.url(path), [&](const std::string& b) { body = b; }, [&] { failed = true; });
    ASSERT_TRUE(test::runUntilIo([&] { return body || failed; }));
    EXPECT_EQ(body.has_value(), ok);
    EXPECT_EQ(failed, !ok);
    EXPECT_EQ(body.value_or(""), ok ? "{\"a\":1}" : "");
  }
}

TEST_F(ReqHttpDataTest, AnErrorInACallbackGoesToTheErrorHandler) {
  test::TestHttpServer server;
  server.route("GET", "/x", test::TestHttpServer::Reply{200, "ok"});
  std::vector<std::string> errors;
  setTracebackHandler([&](const std::string& msg, const std::string&) { errors.push_back(msg); });
  bool done = false;
  utils::req_http_data(server.url("/x"), [&](const std::string&) {
    done = true;
    Raise("boom");
  });
  ASSERT_TRUE(test::runUntilIo([&] { return done; }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST_F(ReqHttpDataTest, ARefusedConnectionFailsWithoutFailureCallback) {
  std::string url;
  {
    test::TestHttpServer server;
    url = server.url("/gone");
  }
  // Neither callback: nothing is called, nothing raised.
  utils::req_http_data(url, {}, {});
  ASSERT_TRUE(test::runUntilIo([&] { return host().http.activeCount() == 0; }));
}

}  // namespace
}  // namespace lk
