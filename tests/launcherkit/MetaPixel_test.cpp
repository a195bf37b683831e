// Meta conversion events against a real HTTP server on loopback: the payload, success and
// failure with the one retry as "website", the queue while the IP address is looked up, and
// the configuration that turns the events off.
#include "launcherkit/sdk/MetaPixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/fs/FileUtils.h"
#include "platform/http/HttpClient.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/ModuleCache.h"
#include "support/HostTest.h"
#include "support/IoLoop.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

using test::runUntilIo;
using test::TestHttpServer;
using Reply = TestHttpServer::Reply;
using Mode = TestHttpServer::Mode;

// Each test loads the module afresh, sends events through the function in its env slot, and judges
// the result by what a loopback server received and what was logged. SetUp points both endpoints
// at that server and gives good answers for the address lookup and the upload. A test that needs
// another answer replaces the route before sending its events. The clock stands still unless a
// test advances it, so replies are awaited by running frames until a condition holds. TearDown
// searches the log for the token.
const std::string kToken = "EAAtok3nSECRET42";
const std::string kEventsPath = "/v14.0/px-77/events";
const std::string kIpAnswer = R"({"status":"success","query":"203.0.113.9","country":"X"})";

class MetaPixelTest : public test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    freezeClock();  // loopback waits never run a request into its time-out
    // The endpoints are static and handed out by reference, so the change on the next line would
    // outlast this test if TearDown did not put the saved pair back.
    saved_ = MetaPixel::endpoints();
    MetaPixel::endpoints() = {server.url(""), server.url("")};
    registerMetaPixelModule(modules());
    // The id here has to agree with kEventsPath; with another id the uploads would go to a path
    // that has no route.
    writeConfig(json{{"PIXEL_ID", "px-77"}, {"PIXEL_ACCESS_TOKEN", kToken}}.dump());
    server.route("GET", "/json/", Reply{200, kIpAnswer, "application/json"});
    server.route("POST", kEventsPath, Reply{200, R"({"events_received":1})", "application/json"});
  }
  void TearDown() override {
    MetaPixel::endpoints() = saved_;
    // No line of the test may carry the access token or the events URL.
    for (const auto& l : logs) {
      EXPECT_EQ(l.find(kToken), std::string::npos) << l;
      // The token travels in the query, so a logged upload URL would contain this name even if the
      // token's value had been masked.
      EXPECT_EQ(l.find("access_token"), std::string::npos) << l;
    }
    HostTest::TearDown();
  }
  using json = Json;
  void writeConfig(const std::string& text) {
    writeResource("bootstrap/src/BuildConfig.json", text);
  }
  // Dropping the cached module first makes require build a new instance, which reads
  // BuildConfig.json again. An instance loaded earlier stays alive while a test still holds its
  // pointer.
  std::shared_ptr<MetaPixel> load() {
    modules().drop(kMetaPixelModule);
    auto v = modules().require(kMetaPixelModule);
    return std::any_cast<std::shared_ptr<MetaPixel>>(v);
  }
  // The slot is read on each call, so after a reload the event reaches the newest instance. A
  // missing function fails the test, but the assertion returns only from this helper.
  void event(const std::string& type, std::optional<std::string> source = {}) {
    auto fn = env().get<MetaPixelEventFn>(kMetaPixelEventSlot);
    ASSERT_TRUE(fn);
    (*fn)(type, std::move(source));
  }
  // The requests are copied in the order the server recorded them. The path is compared without
  // the query, so uploads match whatever token they carry.
  std::vector<TestHttpServer::Request> requestsTo(const std::string& path) const {
    std::vector<TestHttpServer::Request> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // The one event of an upload's payload.
  static json eventOf(const TestHttpServer::Request& r) {
    // The prefix "data=" is five characters long, and the JSON after it is parsed as it stands,
    // with no percent-decoding.
    EXPECT_EQ(r.body.rfind("data=", 0), 0u) << r.body;
    json payload = json::parse(r.body.substr(5));
    EXPECT_TRUE(payload.is_array());
    EXPECT_EQ(payload.size(), 1u);
    return payload.at(0);
  }
  // The server records a request before the client has dealt with its answer. Waits that count
  // requests therefore also ask for this, so that the answer has been handled when the checks run.
  bool idle() const { return httpClient().activeCount() == 0; }

  TestHttpServer server;

 private:
  MetaPixel::Endpoints saved_;
};

// The first event finds no address, so it starts the lookup and waits; its upload leaves only once
// the address is in.
TEST_F(MetaPixelTest, EventCarriesTheLookedUpAddressAndThePurchaseValue) {
  auto meta = load();
  EXPECT_TRUE(meta->eventsOn());
  event("Purchase");
  EXPECT_TRUE(logged("unkown ip, start fetch ip"));
  // This line is logged after the upload's answer, so by then both the lookup and the upload are
  // complete.
  ASSERT_TRUE(runUntilIo([&] { return logged("MetaPixelEvent, upload success:"); }));
  EXPECT_EQ(meta->ipAddress(), "203.0.113.9");
  EXPECT_TRUE(logged("get ip success:203.0.113.9"));

  auto lookups = requestsTo("/json/");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].method, "GET");
  EXPECT_EQ(lookups[0].header("Accept"), "application/json");
  EXPECT_EQ(lookups[0].params, (std::multimap<std::string, std::string>{{"fields", "61439"}}));

  auto uploads = requestsTo(kEventsPath);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].method, "POST");
  EXPECT_EQ(uploads[0].header("Accept"), "application/json");
  auto token = uploads[0].params.find("access_token");
  ASSERT_NE(token, uploads[0].params.end());
  EXPECT_EQ(token->second, kToken);
  json e = eventOf(uploads[0]);
  EXPECT_EQ(e["event_name"], "Purchase");
  // The frozen clock still shows the time at which the event was built, so it can be read again
  // here. The payload holds whole seconds: 1000.75 would be sent as 1000.
  EXPECT_EQ(e["event_time"], static_cast<int64_t>(std::floor(clock().wallSeconds())));
  EXPECT_EQ(e["action_source"], "app");
  EXPECT_EQ(e["custom_data"], (json{{"currency", "USD"}, {"value", 0.5}}));
  EXPECT_EQ(e["user_data"],
            (json{{"em", {""}}, {"ph", {""}}, {"client_ip_address", "203.0.113.9"}}));
  EXPECT_TRUE(logged("MetaPixelEvent, upload success:" + uploads[0].body.substr(5)));
  EXPECT_TRUE(logged(" ** MetaPixelEvent ** "));
  EXPECT_TRUE(logged(" ** response ** "));

  // The address is known now: the next events go at once, without custom data.
  for (const char* type : {"CompleteRegistration", "StartTrial"}) event(type);
  // Three counts the Purchase above as well as the two events just sent.
  ASSERT_TRUE(runUntilIo([&] { return requestsTo(kEventsPath).size() == 3 && idle(); }));
  EXPECT_EQ(requestsTo("/json/").size(), 1u);
  // Index 0 is the Purchase, the one event here that carries a value, so the check begins at 1.
  for (size_t i = 1; i < 3; ++i)
    EXPECT_FALSE(eventOf(requestsTo(kEventsPath)[i]).contains("custom_data"));
}

// Holding back the lookup's answer lets three events pile up behind it. The second asks for
// "website", yet it is expected as "app" too: a source given to a waiting event does not survive
// the wait.
TEST_F(MetaPixelTest, EventsWaitingForOneLookupAreSentInOrderAsApp) {
  server.route("GET", "/json/", Reply{200, kIpAnswer, "application/json", {}, Mode::Hang});
  load();
  event("CompleteRegistration");
  event("Purchase", "website");
  event("StartTrial");
  // The answer can be released only once the server is holding it, so the test first waits for the
  // request to arrive.
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // The line is logged for each waiting event, so it does not count requests; the next check does.
  EXPECT_EQ(countLogs("unkown ip, start fetch ip"), 3);
  EXPECT_EQ(requestsTo("/json/").size(), 1u) << "one lookup serves every waiting event";
  server.releaseHung();
  ASSERT_TRUE(runUntilIo([&] { return requestsTo(kEventsPath).size() == 3 && idle(); }));
  std::vector<std::string> order;
  for (const auto& r : requestsTo(kEventsPath)) {
    json e = eventOf(r);
    order.push_back(e["event_name"]);
    EXPECT_EQ(e["action_source"], "app");
  }
  // The server may see the three uploads in any order; the dumps show the order they left in.
  std::sort(order.begin(), order.end());
  // Sorted, the names come out the same for any arrival order, so this proves only that each event
  // arrived once.
  EXPECT_EQ(order, (std::vector<std::string>{"CompleteRegistration", "Purchase", "StartTrial"}));
  EXPECT_EQ(countLogs("MetaPixelEvent, upload success:"), 3);
  const std::vector<std::string> names = {"CompleteRegistration", "Purchase", "StartTrial"};
  // Counts how many names have been found in sequence. If the dumps ran Purchase,
  // CompleteRegistration, StartTrial, the first would be passed over, the second would raise the
  // count to 1, and it would stay there for want of a later Purchase.
  size_t at = 0;
  for (const auto& l : logs)
    if (at < names.size() && l.find("\"event_name\" = \"" + names[at] + "\"") != std::string::npos)
      ++at;
  EXPECT_EQ(at, names.size()) << "sent in order of arrival";
}

struct LookupFailure {
  const char* name;
  Reply reply;
  // Whether "get my ip failed." is expected. A refused status logs it, while a 200 whose body
  // gives no address drops the queue without that line.
  bool failureLine;
};

class MetaPixelLookupTest : public MetaPixelTest,
                            public ::testing::WithParamInterface<LookupFailure> {};

// The two events queued behind the failed lookup are lost, not kept for the next one: after the
// second lookup a single upload appears, for the event that started it.
TEST_P(MetaPixelLookupTest, LookupWithoutAnAddressDropsTheQueueAndTheNextEventAsksAgain) {
  server.route("GET", "/json/", GetParam().reply);
  auto meta = load();
  event("Purchase");
  event("StartTrial");
  // The wait watches the lookup's state because three of the five cases log no failure line to
  // wait for.
  ASSERT_TRUE(runUntilIo([&] { return !meta->lookupRunning() && idle(); }));
  EXPECT_EQ(meta->waitingCount(), 0u);
  EXPECT_EQ(meta->ipAddress(), std::nullopt);
  EXPECT_EQ(logged("get my ip failed."), GetParam().failureLine);
  EXPECT_TRUE(requestsTo(kEventsPath).empty());

  server.route("GET", "/json/", Reply{200, kIpAnswer, "application/json"});
  event("CompleteRegistration");
  ASSERT_TRUE(runUntilIo([&] { return requestsTo(kEventsPath).size() == 1 && idle(); }));
  EXPECT_EQ(requestsTo("/json/").size(), 2u);
  EXPECT_EQ(eventOf(requestsTo(kEventsPath)[0])["event_name"], "CompleteRegistration");
}

// The 207 answer carries a usable address, so its status alone makes it fail. The last three have
// status 200 and fail on their bodies.
INSTANTIATE_TEST_SUITE_P(
    Answers, MetaPixelLookupTest,
    ::testing::Values(LookupFailure{"serverError", Reply{500, "down"}, true},
                      LookupFailure{"status207", Reply{207, kIpAnswer}, true},
                      LookupFailure{"emptyBody", Reply{200, ""}, false},
                      LookupFailure{"notJson", Reply{200, "<html>"}, false},
                      LookupFailure{"noQuery", Reply{200, R"({"status":"fail"})"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetaPixelTest, HangingLookupEndsAtTheTimeOutAndDropsTheQueue) {
  server.route("GET", "/json/", Reply{200, kIpAnswer, "application/json", {}, Mode::Hang});
  auto meta = load();
  event("Purchase");
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // Stops one millisecond short of the limit: if the limit were 30 s, the clock would advance
  // 29999 ms here and the last one below.
  clock_.advanceMs(HttpClient::kDefaultTimeoutSecs * 1000 - 1);
  runFrames(1);
  EXPECT_TRUE(meta->lookupRunning());
  clock_.advanceMs(1);
  runFrames(1);
  EXPECT_FALSE(meta->lookupRunning());
  EXPECT_EQ(meta->waitingCount(), 0u);
  EXPECT_TRUE(logged("get my ip failed."));
  // The valid answer is let go only after the time-out; the frames that follow give it the chance
  // to revive the dropped event, which must not happen.
  server.releaseHung();
  test::runFramesIo(5);
  EXPECT_TRUE(requestsTo(kEventsPath).empty());
}

struct UploadCase {
  const char* name;
  int firstStatus;
  // Answers every POST after the first. It is 0 where the first succeeds, since no second request
  // is expected to read it.
  int secondStatus;
  size_t posts;
  const char* lastLine;
};

class MetaPixelUploadTest : public MetaPixelTest,
                            public ::testing::WithParamInterface<UploadCase> {};

TEST_P(MetaPixelUploadTest, FailedUploadIsTriedOnceMoreAsWebsite) {
  const auto& c = GetParam();
  // Handlers run on the server's threads and are copied for each request.
  auto n = std::make_shared<std::atomic<int>>(0);
  // The counter is shared by all copies of the handler, so the first POST gets firstStatus and
  // later ones secondStatus. In retrySucceeds that is 500, then 200.
  server.route("POST", kEventsPath, [&c, n](const TestHttpServer::Request&) {
    return Reply{++*n == 1 ? c.firstStatus : c.secondStatus, R"({"error":{"message":"x"}})"};
  });
  load();
  event("StartTrial");
  // The final failure line has "[" after "failed", while the line announcing the retry has a comma
  // there, so this wait cannot end between the two tries.
  ASSERT_TRUE(runUntilIo([&] { return logged(c.lastLine) && idle(); }));
  auto uploads = requestsTo(kEventsPath);
  ASSERT_EQ(uploads.size(), c.posts);
  EXPECT_EQ(eventOf(uploads[0])["action_source"], "app");
  if (c.posts == 2) {
    EXPECT_TRUE(logged("MetaPixelEvent, upload failed, try website again。"));
    EXPECT_EQ(eventOf(uploads[1])["action_source"], "website");
    EXPECT_EQ(eventOf(uploads[1])["event_name"], "StartTrial");
  }
  test::runFramesIo(5);
  EXPECT_EQ(requestsTo(kEventsPath).size(), c.posts) << "nothing more is tried";
}

// Success is narrower than the whole 2xx range: 200 and 206 end after one POST, while 207 is
// retried and then reported as failed.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MetaPixelUploadTest,
    ::testing::Values(UploadCase{"ok200", 200, 0, 1, "MetaPixelEvent, upload success:"},
                      UploadCase{"ok206", 206, 0, 1, "MetaPixelEvent, upload success:"},
                      UploadCase{"retrySucceeds", 500, 200, 2, "MetaPixelEvent, upload success:"},
                      UploadCase{"status207Twice", 207, 207, 2, "MetaPixelEvent, upload failed["},
                      UploadCase{"failsTwice", 400, 503, 2, "MetaPixelEvent, upload failed["}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tries get this answer, and the text around the token must still reach the log, with *** in
// its place.
TEST_F(MetaPixelTest, AnAnswerEchoingTheTokenIsLoggedWithoutIt) {
  server.route("POST", kEventsPath, Reply{400, "bad token " + kToken, "text/plain"});
  load();
  event("Purchase");
  ASSERT_TRUE(runUntilIo([&] { return logged("MetaPixelEvent, upload failed[") && idle(); }));
  EXPECT_TRUE(logged("bad token ***"));
}

TEST_F(MetaPixelTest, ConfigurationThatTurnsTheEventsOff) {
  const std::vector<std::string> configs = {
      "",  // no file at all
      "not json",
      "[1,2]",
      R"({"PIXEL_ID":"px-77"})",
      R"({"PIXEL_ID":"px-77","PIXEL_ACCESS_TOKEN":""})",
      R"({"PIXEL_ID":"","PIXEL_ACCESS_TOKEN":"t"})",
      R"({"PIXEL_ID":7,"PIXEL_ACCESS_TOKEN":"t"})",
  };
  for (const auto& cfg : configs) {
    // SetUp has already written a valid file, so it must go before the first case can stand for a
    // missing one.
    std::filesystem::remove(resources_ + "bootstrap/src/BuildConfig.json");
    if (!cfg.empty()) writeConfig(cfg);
    fileUtils().purgeCachedEntries();
    // Cleared before the load, so the check below covers what the load logs as well as the event.
    logs.clear();
    auto meta = load();
    EXPECT_FALSE(meta->eventsOn()) << cfg;
    // The slot still holds a function when events are off, so callers need no check of their own;
    // the call simply does nothing visible.
    event("Purchase");
    test::runFramesIo(3);
    EXPECT_TRUE(logs.empty()) << cfg;
  }
  // Covers all seven rounds: not even an address lookup was sent.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MetaPixelTest, ReloadReadsTheConfigurationAgainAndForgetsTheAddress) {
  auto first = load();
  bool stored = false;
  (*env().get<GetMyIpFn>(kGetMyIpSlot))([&] { stored = true; });
  ASSERT_TRUE(runUntilIo([&] { return stored && idle(); }));
  EXPECT_EQ(first->ipAddress(), "203.0.113.9");

  // Only the id changes, so uploads move to a new path, which needs the route added below.
  writeConfig(R"({"PIXEL_ID":"px-88","PIXEL_ACCESS_TOKEN":")" + kToken + R"("})");
  server.route("POST", "/v14.0/px-88/events", Reply{200, "{}"});
  auto second = load();
  EXPECT_EQ(second->ipAddress(), std::nullopt);
  event("Purchase");
  ASSERT_TRUE(runUntilIo([&] { return requestsTo("/v14.0/px-88/events").size() == 1 && idle(); }));
  // One lookup for each instance: the address found by the first is not handed on to the second.
  EXPECT_EQ(requestsTo("/json/").size(), 2u);
  // The first instance lives on for whoever kept it, with its address.
  EXPECT_EQ(first->ipAddress(), "203.0.113.9");
}

}  // namespace
}  // namespace lk
