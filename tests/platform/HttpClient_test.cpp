// The HTTP client against a loopback server: answers, failures, time-outs on the virtual
// clock, aborts and callbacks that raise.
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "runtime/Traceback.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestCerts.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

using test::runFramesIo;
using test::runUntilIo;
using test::TestHttpServer;
using Reply = TestHttpServer::Reply;
using Mode = TestHttpServer::Mode;

// The clock stands still unless a test moves it, so waiting for loopback I/O can never
// run a request into its time-out.
class HttpClientTest : public test::LoopTest {
 protected:
  // The base fixture is set up before the clock is frozen. From then on time moves only when a
  // test calls clock_.advanceMs or gives the frames a length with setMsPerFrame.
  void SetUp() override {
    LoopTest::SetUp();
    freezeClock();
  }
  // Kept in a shared_ptr that the test and the completion callback both own. The count tells one
  // completion from two, and the owner count tells whether the client has let go of the callback.
  struct Outcome {
    int calls = 0;
    HttpResponse last;
  };
  // Sends and counts completions in `out`.
  HttpRequestRef send(HttpRequestSpec requestSpec, std::shared_ptr<Outcome> out) {
    // `out` is captured by value, so the callback is a second owner for as long as the client
    // keeps it. The abort and host tests read this from use_count: 2 while the request is held, 1
    // once the callback is gone.
    return httpClient().send(std::move(requestSpec), [out](const HttpResponse& r) {
      ++out->calls;
      out->last = r;
    });
  }
  // GoogleTest builds a new fixture for each test, so the routes and recorded requests of one test
  // are not seen by the next.
  TestHttpServer server;
};

TEST_F(HttpClientTest, GetCarriesHeadersAndDeliversTheAnswerInALaterPhase) {
  server.route("GET", "/cfg/pkg.name", Reply{200, R"({"login_ip":"h"})", "application/json"});
  auto out = std::make_shared<Outcome>();
  auto req = send({.url = server.url("/cfg/pkg.name"),
                   .timeoutSecs = 4,
                   .headers = {{"Accept", "application/json"}, {"X-Trace", "t1"}},
                   .responseType = HttpResponseType::Json},
                  out);
  // No frame has run since send, so nothing may have been delivered yet. Ready state 1 is a
  // request under way and 4 a finished one.
  EXPECT_EQ(out->calls, 0) << "send must not complete by itself";
  EXPECT_EQ(req->readyState(), 1);
  // Waits for more than zero calls rather than for exactly one, so that a double completion fails
  // the count below instead of looking like an endless wait.
  ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
  EXPECT_EQ(out->calls, 1);
  EXPECT_EQ(out->last.readyState, 4);
  EXPECT_EQ(out->last.status, 200);
  EXPECT_EQ(out->last.body, R"({"login_ip":"h"})");
  // The decoded value is optional and is filled here because the request asked for Json; the raw
  // body is still delivered beside it. The assertion must come first, since the next line
  // dereferences the optional.
  ASSERT_TRUE(out->last.json.has_value());
  EXPECT_EQ((*out->last.json)["login_ip"], "h");
  EXPECT_EQ(req->readyState(), 4);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("X-Trace"), "t1");
  // A few more frames give a wrong second completion the chance to show itself.
  runFrames(3);
  EXPECT_EQ(out->calls, 1);
}

TEST_F(HttpClientTest, PostSendsTheBodyUnchanged) {
  server.route("POST", "/api/statistical/app", Reply{200, "ok"});
  // The text holds quotes, a space, '&', '=' and '@', which form encoding would rewrite. The
  // server must see the same bytes.
  const std::string body = R"(d={"type":"ScriptError","reason":"a b&c=d@@@x"})";
  auto out = std::make_shared<Outcome>();
  send({.method = "POST",
        .url = server.url("/api/statistical/app"),
        .headers = {{"Accept", "application/json"}},
        .body = body},
       out);
  ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
  EXPECT_EQ(out->last.status, 200);
  EXPECT_EQ(out->last.body, "ok");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, body);
  // With "Expect: 100-continue" a client waits for an interim answer before it sends the body. The
  // request must go out without that header.
  EXPECT_EQ(seen[0].header("Expect"), "");
}

TEST_F(HttpClientTest, LargeBodiesGoBothWays) {
  // 3 << 20 is 3145728 bytes, far more than one socket read or write carries, so both directions
  // have to work in pieces.
  std::string big(3 << 20, 'q');
  // The reply is made from the request: it starts with the number of bytes the server received, so
  // one answer checks the upload and the download. `big` is held by reference and must live until
  // the answer is in.
  server.route("PUT", "/big", [&](const TestHttpServer::Request& r) {
    return Reply{201, std::to_string(r.body.size()) + ":" + big};
  });
  auto out = std::make_shared<Outcome>();
  send({.method = "PUT",
        .url = server.url("/big"),
        .headers = {{"Content-Type", "application/octet-stream"}},
        .body = big},
       out);
  ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
  EXPECT_EQ(out->last.status, 201);
  // The 8 extra bytes are the seven digits of 3145728 and the colon.
  EXPECT_EQ(out->last.body.size(), big.size() + 8);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies of 3 MB on a mismatch.
  EXPECT_TRUE(out->last.body == std::to_string(big.size()) + ":" + big) << "body differs";
}

TEST_F(HttpClientTest, ServerStatusesReachTheCallbackAsTheyAre) {
  struct Case {
    int status;
    std::string body;
  };
  // 302 + 1 is 303, a redirect status, but this reply has no Location header, so there is nothing
  // to follow and the status itself is delivered. 204 is an answer that carries no body.
  const std::vector<Case> cases = {
      {404, "no such package"}, {500, "oops"}, {206, "part"}, {302 + 1, ""}, {204, ""}};
  for (const auto& c : cases) {
    std::string path = "/s" + std::to_string(c.status);
    server.route("GET", path, Reply{c.status, c.body});
    auto out = std::make_shared<Outcome>();
    send({.url = server.url(path), .responseType = HttpResponseType::Json}, out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; })) << c.status;
    EXPECT_EQ(out->last.readyState, 4);
    EXPECT_EQ(out->last.status, c.status);
    EXPECT_EQ(out->last.body, c.body);
    EXPECT_FALSE(out->last.json.has_value()) << "a body that is not JSON decodes to nothing";
    // An HTTP error status is still a completed transfer. The error text is kept for transfers
    // that fail, which report status 0.
    EXPECT_TRUE(out->last.error.empty());
  }
}

TEST_F(HttpClientTest, FailedTransfersCompleteWithStatusZero) {
  server.route("GET", "/drop", Reply{.body = "never", .mode = Mode::Drop});
  struct Case {
    const char* name;
    HttpRequestSpec requestSpec;
  };
  // The first two cases fail on the connection; the other four are bad input. All must end in the
  // same shape of response, so a caller needs just one failure path.
  const std::vector<Case> cases = {
      {"connection refused",
       {.url = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/x"}},
      {"closed mid-reply", {.url = server.url("/drop")}},
      {"not a URL", {.url = "::nonsense::"}},
      {"a scheme the client does not speak", {.url = "file:///etc/passwd"}},
      {"a header that would split the request",
       {.url = server.url("/drop"), .headers = {{"X-A", "1\r\nX-Injected: 2"}}}},
      {"a method that is no token", {.method = "GET /x HTTP/1.1\r\n", .url = server.url("/")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<Outcome>();
    send(c.requestSpec, out);
    // Even a fault that can be seen at once, such as a malformed URL, must not call back from
    // inside send. Callers can rely on send returning first.
    EXPECT_EQ(out->calls, 0);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(out->last.readyState, 4);
    EXPECT_EQ(out->last.status, 0);
    EXPECT_TRUE(out->last.body.empty());
    EXPECT_FALSE(out->last.error.empty());
    // A time-out also gives status 0, so this flag is what tells the two kinds of failure apart.
    EXPECT_FALSE(out->last.timedOut);
  }
  // The header case is aimed at /drop, which ends in status 0 even when the request is sent. The
  // outcome alone therefore proves nothing about the header, and the server's own record has to be
  // checked.
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("X-Injected"), "");
}

TEST_F(HttpClientTest, FailureLogsNameTheUrlOnlyWhenAllowed) {
  // Nothing listens on this port, so each request fails by a refused connection and produces the
  // failure log.
  const std::string base = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort());
  for (UrlLogging mode : {UrlLogging::Shown, UrlLogging::Hidden}) {
    // Without this the line logged in the Shown round would still be there in the Hidden round,
    // and its check would find the token.
    logs.clear();
    auto out = std::make_shared<Outcome>();
    send({.url = base + "/events?access_token=SECRET123", .urlLogging = mode}, out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
    EXPECT_TRUE(logged("failed")) << "the failure is logged";
    EXPECT_EQ(logged("SECRET123"), mode == UrlLogging::Shown);
    // The error text handed to the callback leaves the query out in both modes; the setting
    // changes the log alone.
    EXPECT_EQ(out->last.error.find("SECRET123"), std::string::npos);
  }
}

TEST_F(HttpClientTest, HangingServerTimesOutExactlyAtTheDeadline) {
  server.route("GET", "/hang", Reply{.body = "late", .mode = Mode::Hang});
  auto out = std::make_shared<Outcome>();
  send({.url = server.url("/hang"), .timeoutSecs = 2}, out);
  // Waits until the server is holding the request, so that what follows tests a silent server and
  // not a slow connect. The frozen clock means none of the 2000 ms is used up by this wait.
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // 1999 ms is one short of the 2-second limit, and the single millisecond added below reaches it.
  // A deadline that is off by one in either direction fails one of the two checks.
  clock_.advanceMs(1999);
  runFrames(1);
  EXPECT_EQ(out->calls, 0) << "completed before the deadline";
  clock_.advanceMs(1);
  runFrames(1);
  EXPECT_EQ(out->calls, 1);
  EXPECT_EQ(out->last.readyState, 4);
  EXPECT_EQ(out->last.status, 0);
  EXPECT_TRUE(out->last.timedOut);
  EXPECT_TRUE(logged("failed: timed out"));
  // The answer that comes afterwards changes nothing.
  server.releaseHung();
  // Time goes far past the old deadline as well, so neither the late answer nor a second time-out
  // may call back again.
  clock_.advanceMs(10000);
  runFramesIo(20);
  EXPECT_EQ(out->calls, 1);
}

TEST_F(HttpClientTest, NoTimeOutMeansTheDefaultOne) {
  server.route("GET", "/hang", Reply{.mode = Mode::Hang});
  auto out = std::make_shared<Outcome>();
  send({.url = server.url("/hang")}, out);
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // Derived from the constant, so the test holds for any default: one millisecond before it
  // nothing happens, and the next one ends the request.
  clock_.advanceMs(HttpClient::kDefaultTimeoutSecs * 1000 - 1);
  runFrames(1);
  EXPECT_EQ(out->calls, 0);
  clock_.advanceMs(1);
  runFrames(1);
  EXPECT_EQ(out->calls, 1);
  EXPECT_TRUE(out->last.timedOut);
  server.releaseHung();
}

TEST_F(HttpClientTest, AbortedRequestNeverCompletesAndReleasesItsCallback) {
  server.route("GET", "/hang", Reply{.body = "x", .mode = Mode::Hang});
  auto out = std::make_shared<Outcome>();
  auto req = send({.url = server.url("/hang"), .timeoutSecs = 1}, out);
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // One owner is this test, the other the callback inside the client.
  EXPECT_EQ(out.use_count(), 2);
  req->abort();
  EXPECT_TRUE(req->isAborted());
  // An aborted request goes back to state 0, not to 4, so it cannot be mistaken for a finished
  // one.
  EXPECT_EQ(req->readyState(), 0);
  EXPECT_EQ(out.use_count(), 1) << "the callback still holds what it captured";
  EXPECT_EQ(httpClient().activeCount(), 0u);
  server.releaseHung();
  // The clock runs again from here. 200 frames of 1000/60 ms are about 3333 ms, well past the
  // 1-second time-out, so the released answer and the expired deadline both get their chance to
  // complete the request and must not.
  clock_.setMsPerFrame(1000.0 / 60);
  runFramesIo(200);
  EXPECT_EQ(out->calls, 0);
  req->abort();  // a second abort does nothing
}

TEST_F(HttpClientTest, DroppingTheHostEndsTransfersWithoutCallbacks) {
  server.route("GET", "/hang", Reply{.mode = Mode::Hang});
  auto out = std::make_shared<Outcome>();
  auto req = send({.url = server.url("/hang"), .timeoutSecs = 5}, out);
  ASSERT_TRUE(runUntilIo([&] { return server.hangingCount() == 1; }));
  // The test still holds `req` while the host goes away. The handle must stay usable and report
  // the abort, and the callback must already have been let go.
  resetHost();
  EXPECT_EQ(out.use_count(), 1);
  EXPECT_TRUE(req->isAborted());
  // Frames run after the reset would bring out a completion that was left queued.
  runFrames(3);
  EXPECT_EQ(out->calls, 0);
  server.releaseHung();
}

TEST_F(HttpClientTest, RaisingCallbackGoesToTheErrorHandlerAndOthersStillComplete) {
  std::vector<std::string> reported;
  // Raised errors are collected here. The handler refers to the local `reported`, so it has to be
  // taken out again before the test returns.
  setTracebackHandler([&](const std::string& msg, const std::string&) { reported.push_back(msg); });
  server.route("GET", "/a", Reply{200, "a"});
  int secondCalls = 0;
  httpClient().send({.url = server.url("/a")},
                    [](const HttpResponse&) { Raise("boom in callback"); });
  httpClient().send({.url = server.url("/a")}, [&](const HttpResponse&) { ++secondCalls; });
  // The order in which the two requests finish is not fixed, so the wait is for both results.
  ASSERT_TRUE(runUntilIo([&] { return secondCalls > 0 && !reported.empty(); }));
  setTracebackHandler({});
  // The message arrives as it was raised, and exactly once.
  EXPECT_EQ(reported, std::vector<std::string>{"boom in callback"});
  EXPECT_EQ(secondCalls, 1);
}

TEST_F(HttpClientTest, CallbackMaySendTheNextRequest) {
  server.route("GET", "/1", Reply{200, "one"});
  server.route("GET", "/2", Reply{200, "two"});
  std::vector<std::string> bodies;
  httpClient().send({.url = server.url("/1")}, [&](const HttpResponse& r) {
    bodies.push_back(r.body);
    // Sent while the client is still delivering the first answer, so its requests change in the
    // middle of the delivery. The client has to cope with that and run the new request to its end.
    httpClient().send({.url = server.url("/2")},
                      [&](const HttpResponse& r2) { bodies.push_back(r2.body); });
  });
  ASSERT_TRUE(runUntilIo([&] { return bodies.size() == 2; }));
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two"}));
}

TEST_F(HttpClientTest, OversizedBodyIsRefused) {
  server.route("GET", "/huge", Reply{200, std::string(100000, 'h')});
  // The body is 100000 bytes against a limit of 1000. The server did answer 200, yet the caller
  // gets a failed transfer with status 0 and no part of the body.
  httpClient().setMaxBodyBytes(1000);
  auto out = std::make_shared<Outcome>();
  send({.url = server.url("/huge")}, out);
  ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
  EXPECT_EQ(out->last.status, 0);
  EXPECT_TRUE(out->last.body.empty());
  EXPECT_NE(out->last.error.find("larger than 1000"), std::string::npos) << out->last.error;
}

TEST_F(HttpClientTest, BodyOfExactlyTheLimitIsTakenAndOneByteMoreRefused) {
  httpClient().setMaxBodyBytes(1000);
  struct Case {
    size_t size;
    long status;
  };
  // The limit is inclusive: 1000 bytes pass with status 200, and 1001 fail with status 0.
  for (const Case& c : {Case{1000, 200}, Case{1001, 0}}) {
    SCOPED_TRACE(c.size);
    const std::string path = "/b" + std::to_string(c.size);
    server.route("GET", path, Reply{200, std::string(c.size, 'b')});
    auto out = std::make_shared<Outcome>();
    send({.url = server.url(path)}, out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
    EXPECT_EQ(out->last.status, c.status) << out->last.error;
    // A refused body is dropped whole and not cut to the limit, so the expected size is 0 there.
    EXPECT_EQ(out->last.body.size(), c.status ? c.size : 0u);
  }
}

// A receiver that asks to wait gets the same piece again in a later phase, and the transfer
// goes on: a paused transfer that nobody resumes would stall until its time-out, which the
// frozen clock never reaches here.
TEST_F(HttpClientTest, StreamedBodyPausedByItsReceiverResumesAndArrivesWhole) {
  std::string big(3u << 20, '\0');
  // A fixed seed gives the same bytes on every run. The 32-bit product wraps, which is well
  // defined for unsigned values, and the top byte is used because the low bits of such a generator
  // repeat quickly. A lost, repeated or swapped piece then shows, which a body of one repeated
  // byte would hide.
  uint32_t x = 5;
  for (auto& c : big) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  server.route("GET", "/stream", Reply{200, big, "application/octet-stream"});
  struct Case {
    const char* name;
    int pauseEvery;  // every n-th piece is asked to wait when it is first offered
    int phases;      // for this many offers in a row; the next offer takes it
  };
  // In the first case pieces 0, 2, 4 and so on wait once and the others are taken at once. In the
  // second, piece 0 is paused when first offered and nine times more, then taken on the eleventh
  // offer. In the third, each piece waits once.
  for (const Case& c : {Case{"every other offer", 2, 1}, Case{"the first offer, ten times", 1000000, 10},
                        Case{"every offer once", 1, 1}}) {
    SCOPED_TRACE(c.name);
    std::string taken;
    int pieces = 0, pauses = 0, waiting = 0;
    bool offeredBefore = false;  // the piece now offered was asked to wait
    auto out = std::make_shared<Outcome>();
    HttpRequestSpec request{.url = server.url("/stream"), .timeoutSecs = 10};
    request.onBody = [&](std::string_view piece) {
      // The rest of a run of pauses, counted down for the same piece.
      if (waiting > 0) {
        --waiting;
        ++pauses;
        return HttpRequestSpec::Take::kPause;
      }
      // The piece is counted only when it is new: on a repeated offer `offeredBefore` is set and
      // the short circuit skips `pieces++`. Otherwise a repeat would shift which pieces are asked
      // to wait, and with pauseEvery 1 no piece would ever be taken.
      if (!offeredBefore && pieces++ % c.pauseEvery == 0) {
        waiting = c.phases - 1;
        offeredBefore = true;
        ++pauses;
        return HttpRequestSpec::Take::kPause;
      }
      offeredBefore = false;
      taken.append(piece);
      return HttpRequestSpec::Take::kTaken;
    };
    send(std::move(request), out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
    EXPECT_EQ(out->last.status, 200) << out->last.error;
    EXPECT_FALSE(out->last.timedOut);
    EXPECT_TRUE(out->last.body.empty()) << "a streamed body is not held";
    // How many pieces the body comes in depends on the network reads, so only a lower bound can be
    // given.
    EXPECT_GE(pauses, c.phases);
    EXPECT_EQ(taken.size(), big.size());
    EXPECT_TRUE(taken == big) << "the body differs";
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOverHttpOnly) {
  server.route("GET", "/final", Reply{200, "here"});
  // The target is a relative path, which has to be resolved against the address of the request.
  server.route("GET", "/moved", Reply{302, "", "text/plain", {{"Location", "/final"}}});
  server.route("GET", "/to-file",
               Reply{302, "", "text/plain", {{"Location", "file:///etc/hostname"}}});
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // A redirect to a file URL ends as a failed transfer with status 0, not as the 302 itself, and
  // nothing of the file is delivered.
  for (const Case& c : std::vector<Case>{{"/moved", 200, "here"}, {"/to-file", 0, ""}}) {
    auto out = std::make_shared<Outcome>();
    send({.url = server.url(c.path)}, out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; })) << c.path;
    EXPECT_EQ(out->last.status, c.status) << c.path;
    EXPECT_EQ(out->last.body, c.body) << c.path;
  }
}

TEST_F(HttpClientTest, CertificatesAreVerifiedAgainstTheConfiguredCa) {
  test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  // Names both the loopback address and "localhost", so the certificate fits either way of writing
  // the host.
  auto good = ca.issue("loopback", {"127.0.0.1", "localhost"});
  auto wrongName = ca.issue("elsewhere", {"collector.example"});
  ASSERT_FALSE(good.certFile.empty());
  ASSERT_FALSE(wrongName.certFile.empty());
  struct Case {
    const char* name;
    test::TestCa::Leaf leaf;
    bool trustTestCa;
    long status;
  };
  // Only the first case may succeed. Each of the others breaks one condition, the trusted issuer
  // or the matching name, so the two checks are proved separately.
  const std::vector<Case> cases = {
      {"trusted CA, matching name", good, true, 200},
      {"CA not trusted", good, false, 0},
      {"trusted CA, certificate for another host", wrongName, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The certificate is given when the server is built, so each case needs a server of its own.
    TestHttpServer tls(TestHttpServer::Tls{c.leaf.certFile, c.leaf.keyFile});
    tls.route("GET", "/api", Reply{200, "secure"});
    // An empty CA file trusts nothing, so the outcome does not depend on the machine's store.
    std::string emptyBundle = writableDir + "empty.pem";
    {
      // Opening for writing creates the file or empties an old one; nothing has to be written.
      // fclose must not be given a null pointer, hence the test.
      std::FILE* f = std::fopen(emptyBundle.c_str(), "w");
      if (f) std::fclose(f);
    }
    // Set before each send, since the same client serves all three cases and would otherwise keep
    // the bundle of the case before.
    httpClient().setCaBundlePath(c.trustTestCa ? ca.caFile : emptyBundle);
    auto out = std::make_shared<Outcome>();
    send({.url = tls.url("/api")}, out);
    ASSERT_TRUE(runUntilIo([&] { return out->calls > 0; }));
    EXPECT_EQ(out->last.status, c.status) << out->last.error;
    EXPECT_EQ(out->last.body, c.status ? "secure" : "");
    // Status 0 alone does not show when the transfer failed. The handshake has to end it before
    // the request is written, or headers and body would already be with the wrong peer.
    if (c.status == 0) {
      EXPECT_EQ(tls.requestCount(), 0u) << "a request went to an untrusted peer";
    }
  }
}

}  // namespace
}  // namespace lk
