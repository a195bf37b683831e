// Requests, answers, pushes and the dispatch task, against the login-server stand-in on
// loopback (and, where a frame-exact order matters, a client driven by hand).
#include "launcherkit/base/g_net.h"

#include <gtest/gtest.h>

#include <limits>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/base/g_coros.h"
#include "platform/net/FrameCodec.h"
#include "platform/net/NetSettings.h"
#include "runtime/Env.h"
#include "runtime/Traceback.h"
#include "support/FakeNetClient.h"
#include "support/NetFixture.h"

namespace lk {
namespace {

using devserver::LoginService;
using test::runUntilIo;
using Bytes = std::vector<uint8_t>;

// Runs the package functions over a real loopback connection. The server side is scripted per test
// with service->on, and its replies come back through the dispatch task, so tests wait with
// runUntilIo, which lets both frames and socket work go on. A test that installs no handler has a
// silent server.
class GNetTest : public test::NetFixture {
 protected:
  // The server answers every Ask with an Answer carrying the account.
  void answerAsks(int delayMs = 0) {
    // The delayed reply is sent after the handler has returned, so the request and the reply are
    // captured by value.
    service->on("PKG_Client_Login_Ask", [this, delayMs](const LoginService::Request& req) {
      auto reply = make("PKG_Login_Client_Answer");
      (*reply)["text"] = "hello " + (*req.msg)["account"].asString();
      (*reply)["number"] = 7;
      if (delayMs == 0)
        service->answer(req, reply);
      else
        server->after(delayMs, [this, req, reply] { service->answer(req, reply); });
    });
  }
  MessagePtr ask(const std::string& account) {
    auto m = make("PKG_Client_Login_Ask");
    (*m)["account"] = account;
    return m;
  }
  // Runs a return-mode request in a task; `done` turns true when it returned.
  struct Waiting {
    bool done = false;
    MessagePtr answer;
  };
  // The task and the test share the result object, so the task can still write to it after the
  // test has dropped its own pointer. Without a timeoutMS the overload with the default time-out
  // is used.
  std::shared_ptr<Waiting> request(MessagePtr pkg, std::optional<int64_t> timeoutMS = {}) {
    auto w = std::make_shared<Waiting>();
    // (No co_await inside ?: here: g++ 12 miscompiles it.)
    go([w, pkg, timeoutMS]() -> Task<> {
      if (timeoutMS)
        w->answer = co_await gNet_SendRequest(pkg, *timeoutMS);
      else
        w->answer = co_await gNet_SendRequest(pkg);
      w->done = true;
    });
    return w;
  }
  // Waits until no task and no pending request is left, so that none of them runs into the
  // teardown.
  void settle() {
    runUntilIo([] { return gCoros_Count() == 0 && gNetPendingCount() == 0; });
  }
};

// Serials count up from 1 and go out negated. The server answers with the sign turned back, so the
// request sent as -1 is matched by an answer with 1.
TEST_F(GNetTest, FirstRequestGoesWithSerialMinusOneAndItsAnswerComesWithOne) {
  startServer();
  answerAsks();
  ASSERT_TRUE(connect());
  auto w = request(ask("guest"));
  ASSERT_TRUE(runUntilIo([&] { return w->done; }));
  ASSERT_TRUE(w->answer);
  EXPECT_EQ(w->answer->typeName(), "PKG_Login_Client_Answer");
  EXPECT_EQ((*w->answer)["text"].asString(), "hello guest");
  // The counter holds the positive number; the minus sign is added only for the wire.
  EXPECT_EQ(gNetAutoSerialId(), 1);

  // The request on the wire: service 0, serial -1, type id 9101 (8D 47), "guest", "".
  auto data = conn()->receivedData();
  ASSERT_EQ(data.size(), 1u);
  // Encoding the received package again lets the whole frame be compared. Serial -1 shows as four
  // FF bytes. The type id is written seven bits at a time, low part first: 9101 = 71 * 128 + 13,
  // so 13 with the continuation bit is 8D and 71 is 47.
  EXPECT_EQ(net::encodeFrame(data[0]),
            (Bytes{0x12, 0,    0,    0,    0x01, 0,   0,   0,   0,   0xFF, 0xFF,
                   0xFF, 0xFF, 0x8D, 0x47, 0x05, 'g', 'u', 'e', 's', 't',  0x00}));
  ASSERT_EQ(service->received().size(), 1u);
  EXPECT_EQ(service->received()[0].serial, -1);

  // The second request takes the next serial.
  auto w2 = request(ask("b"));
  ASSERT_TRUE(runUntilIo([&] { return w2->done; }));
  EXPECT_EQ(conn()->receivedData().back().serial, -2);
  settle();
}

TEST_F(GNetTest, DumpsOnFailedSendsNeverShowThePassword) {
  auto m = ask("alice");
  (*m)["password"] = "hunter2";
  // With no connection the request is refused and the message is dumped to the log, which is the
  // dump examined here.
  EXPECT_FALSE(gNet_SendRequest(m, [](const MessagePtr&) {}));  // not connected
  EXPECT_TRUE(logged("gNet:Alive is false when SendRequest"));
  EXPECT_TRUE(logged("PKG_Client_Login_Ask"));
  EXPECT_TRUE(logged("alice"));
  EXPECT_FALSE(logged("hunter2"));
  // Cleared so that the checks below see only the lines of the direct dump.
  logs.clear();
  gNet_Dump(m);
  ASSERT_GE(logs.size(), 5u);
  EXPECT_EQ(logs.front(), std::string(47, '='));
  EXPECT_EQ(logs[1], std::string(47, '|'));
  EXPECT_EQ(logs[2], "typeName:PKG_Client_Login_Ask");
  EXPECT_EQ(logs.back(), std::string(47, '='));
  EXPECT_TRUE(logged("account"));
  EXPECT_FALSE(logged("hunter2"));
  // The field's name is left out of the dump as well as its value.
  EXPECT_FALSE(logged("password"));
}

TEST_F(GNetTest, RefusedSendsUseNoSerialFailedSendsUseOne) {
  // A small limit, set before the connection is made, lets a text of 300 characters exceed a
  // frame.
  netSettings().maxFrameLength = 256;
  startServer();
  // Not connected: refused, logged with a dump, no serial.
  EXPECT_FALSE(gNet_SendRequest(ask("a"), [](const MessagePtr&) {}));
  EXPECT_TRUE(logged("gNet:Alive is false when SendRequest"));
  ASSERT_TRUE(connect());
  // A service that is not open: refused, no serial.
  gNet_RegisterServiceMappings("PKG_Client_Slots_", 5);
  auto spin = make("PKG_Client_Slots_Spin");
  EXPECT_FALSE(gNet_SendRequest(spin, [](const MessagePtr&) {}));
  EXPECT_TRUE(logged("gNet:IsOpened is failed when SendRequest5"));
  EXPECT_EQ(gNetAutoSerialId(), 0);
  // A send that fails (too large for a frame) uses a serial.
  auto big = ask(std::string(300, 'x'));
  // The serial is taken before the send is tried, and a failure doesn't give it back. The pending
  // entry, however, must be gone.
  EXPECT_FALSE(gNet_SendRequest(big, [](const MessagePtr&) {}));
  EXPECT_TRUE(logged("SendTo failed when SendRequest0"));
  EXPECT_EQ(gNetAutoSerialId(), 1);
  EXPECT_EQ(gNetPendingCount(), 0u);
  // So the next request goes out with -2.
  auto w = request(ask("c"), 1000);
  ASSERT_TRUE(runUntilIo([&] { return !conn()->receivedData().empty(); }));
  EXPECT_EQ(conn()->receivedData()[0].serial, -2);
  ASSERT_TRUE(runUntilIo([&] { return w->done; }));
  EXPECT_FALSE(w->answer);
  settle();
}

// An empty timeoutMS selects the overload with the default time-out; limit is the number of
// milliseconds that must then apply.
struct TimeoutCase {
  const char* name;
  std::optional<int64_t> timeoutMS;
  int64_t limit;
};

// A request may still be answered at exactly its limit; it ends in the first frame in which the
// elapsed time is greater. With 10 ms a frame, a limit of 100 ends at 110 and the default of 10000
// at 10010.
TEST_F(GNetTest, ReturnModeTimesOutAfterNotAtTheLimit) {
  const std::vector<TimeoutCase> cases = {{"given", 100, 100}, {"default", std::nullopt, 10000}};
  clock_.setMsPerFrame(10);
  startServer();  // silent: no handler answers
  ASSERT_TRUE(connect());
  for (const auto& c : cases) {
    logs.clear();
    int64_t start = 0;
    auto w = std::make_shared<Waiting>();
    go([&, w]() -> Task<> {
      // Taken inside the task, right before the send, so the frame spent on starting the task
      // isn't counted.
      start = NowSteadyEpochMS();
      if (c.timeoutMS)
        w->answer = co_await gNet_SendRequest(ask("x"), *c.timeoutMS);
      else
        w->answer = co_await gNet_SendRequest(ask("x"));
      w->done = true;
    });
    // The default case takes about 1001 frames, so 2000 leaves enough room and still ends a
    // request that hangs.
    for (int i = 0; i < 2000 && !w->done; ++i) {
      runFrames(1);
      const int64_t elapsed = NowSteadyEpochMS() - start;
      if (elapsed <= c.limit) {
        EXPECT_FALSE(w->done) << c.name << " ended at " << elapsed;
      }
    }
    ASSERT_TRUE(w->done) << c.name;
    EXPECT_EQ(NowSteadyEpochMS() - start, c.limit + 10) << c.name;
    EXPECT_FALSE(w->answer);
    EXPECT_EQ(countLogs("SendRequest timeout"), 1) << c.name;
    EXPECT_EQ(gNetPendingCount(), 0u);
  }
  settle();
}

// A callback runs either with the answer or with null at the time-out, never both. The second
// reply leaves the server 500 ms after the ask, when the 300 ms time-out has already used up the
// callback.
TEST_F(GNetTest, CallbackIsCalledExactlyOnce) {
  clock_.setMsPerFrame(10);
  startServer();
  // The first request is answered at once, the second after its time-out.
  int asks = 0;
  service->on("PKG_Client_Login_Ask", [&](const LoginService::Request& req) {
    auto reply = make("PKG_Login_Client_Answer");
    (*reply)["number"] = ++asks;
    if (asks == 1)
      service->answer(req, reply);
    else
      server->after(500, [this, req, reply] { service->answer(req, reply); });
  });
  ASSERT_TRUE(connect());
  std::vector<MessagePtr> first, second;
  // A sent request compares equal to 0, while a refused or failed one tests false elsewhere in
  // these tests. The result therefore has to be checked for presence, not for being nonzero.
  ASSERT_EQ(gNet_SendRequest(
                ask("a"), [&](const MessagePtr& m) { first.push_back(m); }, 300),
            0);
  ASSERT_EQ(gNet_SendRequest(
                ask("b"), [&](const MessagePtr& m) { second.push_back(m); }, 300),
            0);
  ASSERT_TRUE(runUntilIo([&] { return first.size() == 1 && second.size() == 1; }));
  ASSERT_TRUE(first[0]);
  EXPECT_EQ((*first[0])["number"].asInt(), 1);
  EXPECT_FALSE(second[0]) << "the time-out gives nothing";
  // The late answer comes 500 ms after the ask and is dropped; no callback runs again.
  const int64_t t = NowSteadyEpochMS();
  // The time-out came about 300 ms after the send, so 400 ms more carries the clock past the late
  // reply at 500 ms.
  ASSERT_TRUE(runUntilIo([&] { return NowSteadyEpochMS() > t + 400; }));
  test::runFramesIo(30);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second.size(), 1u);
  EXPECT_EQ(gNetPendingCount(), 0u);
  // The tasks that watch the time-outs must have ended too, including the one whose request was
  // answered early.
  EXPECT_EQ(gCoros_Count(), 0u);
}

TEST_F(GNetTest, PushesReachEveryHandlerWithZeroServerRequestsWithThePositiveSerial) {
  startServer();
  ASSERT_TRUE(connect());
  std::vector<std::pair<std::string, int32_t>> seen;
  auto notice = type("PKG_Login_Client_Notice");
  for (std::string key : {"a", "b", "c"})
    gNetHandlers_Register(notice, key, [&seen, key](const MessagePtr& m, int32_t serial) {
      seen.emplace_back(key + ":" + (*m)["text"].asString(), serial);
    });
  auto question = type("PKG_Login_Client_Question");
  // The handler gets the serial already turned positive and passes it on unchanged;
  // gNet_SendResponse must not negate it again.
  gNetHandlers_Register(question, "q", [&](const MessagePtr& m, int32_t serial) {
    seen.emplace_back("q:" + (*m)["question"].asString(), serial);
    auto reply = make("PKG_Client_Login_Reply");
    (*reply)["answer"] = "yes";
    EXPECT_EQ(gNet_SendResponse(reply, serial), 0);
  });

  auto push = make("PKG_Login_Client_Notice");
  (*push)["text"] = "hi";
  service->push(*conn(), push);
  auto q = make("PKG_Login_Client_Question");
  (*q)["question"] = "ok?";
  // The server's own request goes out with -7, by the same sign rule as the client's requests.
  service->send(*conn(), 0, -7, q);
  ASSERT_TRUE(runUntilIo([&] { return service->received().size() == 1; }));

  // Handlers of one type may run in any order, so the three notices are sorted first. The question
  // stays last because it was sent after the push. All four entries exist by now, since the server
  // already holds the reply to the question.
  std::sort(seen.begin(), seen.begin() + 3);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{
                      {"a:hi", 0}, {"b:hi", 0}, {"c:hi", 0}, {"q:ok?", 7}}));
  // The response went back with serial 7 on service 0.
  EXPECT_EQ(service->received()[0].serial, 7);
  EXPECT_EQ(service->received()[0].msg->typeName(), "PKG_Client_Login_Reply");
  // A push from the client goes with serial 0.
  EXPECT_EQ(gNet_SendPush(make("PKG_Client_Login_Reply")), 0);
  ASSERT_TRUE(runUntilIo([&] { return service->received().size() == 2; }));
  EXPECT_EQ(service->received()[1].serial, 0);
}

// A push goes to the handlers of its exact type: the lobby's refund result (1237) is derived
// from the money change (1236), and each reaches only its own handlers.
TEST_F(GNetTest, APushReachesTheHandlersOfItsExactTypeOnlyNeverThoseOfItsBase) {
  CatalogueLoader loader(typeRegistry(), CatalogueFiles({std::string(LK_ASSETS_DIR) + "/src"}));
  auto load = loader.Load(LauncherCatalogueModules());
  ASSERT_TRUE(load.ok()) << load.error;
  auto base = type("PKG_Lobby_Client_MoneyChanged");
  auto derived = type("PKG_Lobby_Client_RefundResultMoneyChanged");
  ASSERT_TRUE(base && derived);
  ASSERT_EQ(base->typeId(), 1236);
  ASSERT_EQ(derived->typeId(), 1237);
  ASSERT_EQ(derived->base(), base.get());
  startServer();
  ASSERT_TRUE(connect());
  std::vector<std::string> seen;
  gNetHandlers_Register(base, "k", [&](const MessagePtr& m, int32_t) {
    seen.push_back("1236 handler got " + m->typeName());
  });
  gNetHandlers_Register(derived, "k", [&](const MessagePtr& m, int32_t) {
    seen.push_back("1237 handler got " + m->typeName() + " " +
                   std::to_string((*m)["refund_money"].asDouble()) + " " +
                   std::to_string((*m)["money"].asDouble()));
  });
  auto refund = make("PKG_Lobby_Client_RefundResultMoneyChanged");
  (*refund)["refund_money"] = 25.5;
  (*refund)["money"] = 100.0;
  service->push(*conn(), refund);
  service->push(*conn(), make("PKG_Lobby_Client_MoneyChanged"));
  ASSERT_TRUE(runUntilIo([&] { return seen.size() == 2; }));
  test::runFramesIo(5);  // nothing more arrives
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1237 handler got PKG_Lobby_Client_RefundResultMoneyChanged 25.500000 100.000000",
                      "1236 handler got PKG_Lobby_Client_MoneyChanged"}));
  gNetHandlers_UnregisterKey("k");
}

// A package on the echo service goes into its own queue as raw bytes. These bytes are no valid
// message, so an attempt to decode them would leave a parse failure in the log.
TEST_F(GNetTest, EchoesAreQueuedUndecodedAndReachNoHandler) {
  startServer();
  ASSERT_TRUE(connect());
  bool handled = false;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k",
                        [&](const MessagePtr&, int32_t) { handled = true; });
  const Bytes junk = {0xFE, 0xED, 0x00, 0x01};
  ASSERT_EQ(client->SendTo(net::kEchoServiceId, 0, junk), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return gNetEchos().size() == 1; }));
  auto& d = *gNetEchos().front();
  EXPECT_EQ(Bytes(d.bytes().begin(), d.bytes().end()), junk);
  // Nothing may have been read from the buffer before it was queued: all 4 bytes are still left.
  EXPECT_EQ(d.GetLeft(), junk.size()) << "the buffer stands at its start";
  EXPECT_FALSE(handled);
  EXPECT_FALSE(logged("解析失败"));
}

TEST_F(GNetTest, AHandlerThatRaisesStopsNeitherTheOthersNorLaterPackages) {
  startServer();
  ASSERT_TRUE(connect());
  int calls = 0;
  auto notice = type("PKG_Login_Client_Notice");
  // Both handlers count their calls and there are three packages, so 6 calls mean that the error
  // cut off neither the second handler nor the next package. Each error is logged once, which
  // gives 3 lines.
  gNetHandlers_Register(notice, "1-raises", [&](const MessagePtr&, int32_t) {
    ++calls;
    Raise("handler broke");
  });
  gNetHandlers_Register(notice, "2-counts", [&](const MessagePtr&, int32_t) { ++calls; });
  for (int i = 0; i < 3; ++i) service->push(*conn(), make("PKG_Login_Client_Notice"));
  ASSERT_TRUE(runUntilIo([&] { return calls == 6; }));
  EXPECT_EQ(countLogs("coro gNetCoro error: handler broke\n"), 3);
}

// The valid notice is sent last on the same connection. Once it has been handled, both unreadable
// packages have been taken and logged before it.
TEST_F(GNetTest, PackagesThatDoNotReadAreDroppedAndDispatchGoesOn) {
  startServer();
  ASSERT_TRUE(connect());
  int notices = 0;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k",
                        [&](const MessagePtr&, int32_t) { ++notices; });
  conn()->sendData(0, 0, Bytes{0x01});              // type id 1: registered nowhere
  conn()->sendData(0, 0, Bytes{0xAA, 0x46, 0x05});  // a notice whose text runs past the end
  service->push(*conn(), make("PKG_Login_Client_Notice"));
  ASSERT_TRUE(runUntilIo([&] { return notices == 1; }));
  EXPECT_EQ(countLogs("解析失败 ，success:60"), 1);
  // The shorter text is also part of the line counted above, so this count of 2 covers both
  // failures.
  EXPECT_EQ(countLogs("解析失败 ，success:"), 2);
}

// The serial alone doesn't identify an answer; the service has to match as well. The wrong answer
// comes first with the right serial, and dropping it must leave the request pending so that the
// second one, with win = 2, still finds it.
TEST_F(GNetTest, AnswerIsTakenOnlyFromTheServiceItsRequestWentTo) {
  startServer();
  gNet_RegisterServiceMappings("PKG_Client_Slots_", 3);
  service->on("PKG_Client_Slots_Spin", [&](const LoginService::Request& req) {
    EXPECT_EQ(req.serviceId, 3u);
    auto wrong = make("PKG_Slots_Client_SpinRet");
    (*wrong)["win"] = 1;
    service->answer(req, wrong, 0);  // from another service: must be dropped
    auto right = make("PKG_Slots_Client_SpinRet");
    (*right)["win"] = 2;
    service->answer(req, right);
  });
  ASSERT_TRUE(connect());
  conn()->openService(3);
  // A request to a service that is not open is refused, so the test waits until the client has
  // seen the opening.
  ASSERT_TRUE(runUntilIo([&] { return client->IsOpened(3); }));
  auto w = request(make("PKG_Client_Slots_Spin"), 2000);
  ASSERT_TRUE(runUntilIo([&] { return w->done; }));
  ASSERT_TRUE(w->answer);
  EXPECT_EQ((*w->answer)["win"].asInt(), 2);
  EXPECT_TRUE(logged("gNet: answer 1 from service 0 dropped; its request went to service 3"));
}

// No handler is installed, so both requests stay open until the connection drops. Each must then
// end at once with null, in callback mode as well as in return mode, without waiting for its
// time-out.
TEST_F(GNetTest, LostConnectionReleasesEveryPendingRequestWithNothing) {
  startServer();
  ASSERT_TRUE(connect());
  std::vector<MessagePtr> got;
  bool called = false;
  gNet_SendRequest(ask("cb"), [&](const MessagePtr& m) {
    called = true;
    got.push_back(m);
  });
  auto w = request(ask("ret"));
  // Both requests have reached the server and so are surely pending when the connection is cut.
  ASSERT_TRUE(runUntilIo([&] { return service->received().size() == 2; }));
  conn()->disconnect();
  ASSERT_TRUE(runUntilIo([&] { return called && w->done; }));
  // Exactly one call, with a null message.
  EXPECT_EQ(got, std::vector<MessagePtr>{nullptr});
  EXPECT_FALSE(w->answer);
  EXPECT_EQ(gNetPendingCount(), 0u);
  // While down, requests are refused at once.
  EXPECT_FALSE(gNet_SendRequest(ask("later"), [](const MessagePtr&) {}));
  settle();
}

TEST_F(GNetTest, FloodOfPushesIsDeliveredOnePerFrameInOrder) {
  startServer();
  ASSERT_TRUE(connect());
  std::vector<std::string> order;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k", [&](const MessagePtr& m, int32_t) {
    order.push_back((*m)["text"].asString());
  });
  const int total = 300;
  for (int i = 0; i < total; ++i) {
    auto m = make("PKG_Login_Client_Notice");
    (*m)["text"] = std::to_string(i);
    service->push(*conn(), m);
  }
  // With more than 10 packages held, each of the next five frames is certain to find one, so the
  // count per frame doesn't depend on the network's timing.
  ASSERT_TRUE(runUntilIo([&] { return client->heldPackages() > 10; }));
  size_t before = order.size();
  runFrames(5);
  EXPECT_EQ(order.size(), before + 5) << "one package per frame";
  ASSERT_TRUE(runUntilIo([&] { return order.size() == total; }));
  for (int i = 0; i < total; ++i) EXPECT_EQ(order[i], std::to_string(i));
}

// A healthy server pushes a burst above the client's bound of held packages (4096) while the
// app takes one a frame: reading pauses at the bound, and the wait for the app to catch up
// (over 15 s of the virtual clock) must not count as the server's silence. Nothing is lost
// and the connection stays up.
TEST_F(GNetTest, BurstAboveTheHeldBoundIsDeliveredWithoutCuttingTheConnection) {
  // The numbers below rest on these two settings, so a change of the defaults stops the test here.
  ASSERT_EQ(netSettings().maxHeldPackages, 4096u);
  ASSERT_EQ(netSettings().silentLimitMs, 15000);
  startServer();
  ASSERT_TRUE(connect());
  std::vector<int> order;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k", [&](const MessagePtr& m, int32_t) {
    order.push_back(std::stoi((*m)["text"].asString()));
  });
  // 5596 packages: 1500 more than the client may hold at once.
  const int total = 4096 + 1500;
  for (int i = 0; i < total; ++i) {
    auto m = make("PKG_Login_Client_Notice");
    (*m)["text"] = std::to_string(i);
    service->push(*conn(), m);
  }
  const int64_t start = NowSteadyEpochMS();
  size_t most = 0;
  ASSERT_TRUE(runUntilIo(
      [&] {
        // Samples the highest fill between frames. The condition below also ends on a lost
        // connection, so a cut shows at once instead of after the whole frame limit.
        most = std::max(most, client->heldPackages());
        return order.size() == size_t(total) || !client->Alive();
      },
      {.maxFrames = 3 * total, .realMs = 60000}));
  EXPECT_TRUE(client->Alive());
  EXPECT_FALSE(logged("nothing received"));
  // Reading paused at the bound (seen between frames, so perhaps after a frame took one).
  EXPECT_GE(most, 4095u);
  EXPECT_LE(most, 4096u);
  // One package a frame at 1/60 s takes about 93 s for 5596 packages, several times the silence
  // limit of 15 s.
  EXPECT_GT(NowSteadyEpochMS() - start, 60000) << "the app took longer than the silence limit";
  ASSERT_EQ(order.size(), size_t(total));
  for (int i = 0; i < total; ++i) ASSERT_EQ(order[i], i);
}

// ---- the registry, the mappings, frame order: a client driven by hand ----

class GNetFakeTest : public test::NetFixture {
 protected:
  // Puts a scripted client in place of the real one. It is alive and has service 0 open, so
  // requests without a mapping pass the checks; tests then fill `incoming` and read `sent`
  // directly, which makes every step exact to the frame.
  void SetUp() override {
    NetFixture::SetUp();
    fake = std::make_shared<test::FakeNetClient>();
    fake->alive = true;
    fake->opened = {0};
    // The cast makes the entry's type NetClient, not the fake's own type.
    env().set<NetClient>("gNet", std::static_pointer_cast<NetClient>(fake));
    // The dispatch task's first resume only reaches its first wait.
    runFrames(1);
  }
  // Builds a package as it would arrive from the server: a positive serial is an answer, a
  // negative one a request of the server, and 0 a push.
  NetPackage package(int32_t serial, const MessagePtr& m, uint32_t serviceId = 0) {
    WireData d;
    ObjMgr om;
    om.WriteTo(d, m);
    return NetPackage{serviceId, serial, Bytes(d.bytes().begin(), d.bytes().end())};
  }
  std::shared_ptr<test::FakeNetClient> fake;
};

// Dispatch and the waiting task must both run within one frame, dispatch first. In the other order
// the caller would get its answer one frame later.
TEST_F(GNetFakeTest, AnswerTakenInAFrameIsReturnedInThatFrame) {
  MessagePtr answer;
  bool done = false;
  go([&]() -> Task<> {
    answer = co_await gNet_SendRequest(make("PKG_Client_Login_Ask"));
    done = true;
  });
  runFrames(3);
  ASSERT_EQ(fake->sent.size(), 1u);
  EXPECT_EQ(fake->sent[0].serial, -1);
  // Serial 1 answers the request that went out as -1.
  fake->incoming.push_back(package(1, make("PKG_Login_Client_Answer")));
  runFrames(1);
  EXPECT_TRUE(done);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->typeName(), "PKG_Login_Client_Answer");
}

// Of three packages the first frame takes one. While the client is down the other two stay queued
// and are not lost; two frames after it is back they have been delivered.
TEST_F(GNetFakeTest, OnePackagePerFrameAndNothingTakenWhileDown) {
  int n = 0;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k",
                        [&](const MessagePtr&, int32_t) { ++n; });
  for (int i = 0; i < 3; ++i) fake->incoming.push_back(package(0, make("PKG_Login_Client_Notice")));
  runFrames(1);
  EXPECT_EQ(n, 1);
  fake->alive = false;
  runFrames(3);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(fake->incoming.size(), 2u);
  fake->alive = true;
  runFrames(2);
  EXPECT_EQ(n, 3);
}

// The negated serial of a request is its answer's serial; the lowest 32-bit serial has none.
TEST_F(GNetFakeTest, RequestWhoseAnswerSerialCannotExistIsDropped) {
  std::vector<int32_t> serials;
  gNetHandlers_Register(type("PKG_Login_Client_Notice"), "k",
                        [&](const MessagePtr&, int32_t serial) { serials.push_back(serial); });
  // -2147483648 has no positive counterpart in 32 bits, where the largest value is 2147483647, so
  // it can't be negated. The next value up just can, and its handler sees 2147483647.
  fake->incoming.push_back(
      package(std::numeric_limits<int32_t>::min(), make("PKG_Login_Client_Notice")));
  fake->incoming.push_back(
      package(std::numeric_limits<int32_t>::min() + 1, make("PKG_Login_Client_Notice")));
  // The dropped package uses up a frame like any other, so two packages need two frames.
  runFrames(2);
  EXPECT_EQ(serials, std::vector<int32_t>{std::numeric_limits<int32_t>::max()});
  EXPECT_EQ(countLogs("gNet: request with serial -2147483648 from service 0 dropped"), 1);
}

// Registering a taken key keeps the first handler and logs a warning. Removing from a type without
// handlers and removing an unknown key each log a warning of their own and change nothing, as the
// later delivery to "first" shows.
TEST_F(GNetFakeTest, RegistryKeepsTheFirstHandlerAndWarns) {
  auto notice = type("PKG_Login_Client_Notice");
  auto answer = type("PKG_Login_Client_Answer");
  std::vector<std::string> calls;
  gNetHandlers_Register(notice, "k", [&](const MessagePtr&, int32_t) { calls.push_back("first"); });
  gNetHandlers_Register(notice, "k",
                        [&](const MessagePtr&, int32_t) { calls.push_back("second"); });
  EXPECT_EQ(countLogs("warning: gNetEvents_Register: pkgProto = PKG_Login_Client_Notice, key = k "
                      "exists."),
            1);
  gNetHandlers_Unregister(answer, "k");
  EXPECT_EQ(countLogs("warning: gNetHandlers_Unregister: pkgProto = PKG_Login_Client_Answer "
                      "can't find any handler!!"),
            1);
  gNetHandlers_Unregister(notice, "absent");
  EXPECT_EQ(countLogs("warning: gNetHandlers_Unregister: pkgProto = PKG_Login_Client_Notice, "
                      "key = absent does not exists!!"),
            1);
  fake->incoming.push_back(package(0, make("PKG_Login_Client_Notice")));
  runFrames(1);
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  // Removes handlers by key alone, without naming a type.
  gNetHandlers_UnregisterKey("k");
  fake->incoming.push_back(package(0, make("PKG_Login_Client_Notice")));
  runFrames(1);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(fake->incoming.empty()) << "a type without handlers drops the package";
}

// The service is chosen by a prefix of the type name. Both prefixes fit the Spin type, and it goes
// to 12, the service of the more specific one, not to 4. When that mapping is removed, the type
// falls back to 4.
TEST_F(GNetFakeTest, ServiceMappingsRouteByTypeNamePrefix) {
  struct Case {
    const char* type;
    uint32_t service;
  };
  EXPECT_EQ(gNet_GetServiceId(make("PKG_Client_Slots_Spin")), 0u) << "no mapping: service 0";
  gNet_RegisterServiceMappings("PKG_Client_Slots_", 12);
  gNet_RegisterServiceMappings("PKG_Client_", 4);
  for (const Case& c : {Case{"PKG_Client_Slots_Spin", 12}, Case{"PKG_Client_Login_Ask", 4},
                        Case{"PKG_Login_Client_Notice", 0}})
    EXPECT_EQ(gNet_GetServiceId(make(c.type)), c.service) << c.type;
  gNet_RegisterServiceMappings("PKG_Client_Slots_", 13);
  EXPECT_EQ(gNet_GetServiceId(make("PKG_Client_Slots_Spin")), 13u) << "a mapping is replaced";
  gNet_UnegisterServiceMappings("PKG_Client_Slots_");
  EXPECT_EQ(gNet_GetServiceId(make("PKG_Client_Slots_Spin")), 4u);
  // This only passes the number on to the client; the mappings are not involved.
  gNet_SetCppServiceId(12);
  EXPECT_EQ(fake->cppService, 12u);
}

// Releasing the pending requests calls each callback with null. One that raises is logged and must
// not keep the next from its call, or that caller would wait for ever.
TEST_F(GNetFakeTest, ClearingCallbacksCallsEachOnceWithNothing) {
  std::vector<std::string> calls;
  gNet_SendRequest(make("PKG_Client_Login_Ask"), [&](const MessagePtr& m) {
    calls.push_back(m ? "answer" : "nothing");
    Raise("raises while released");
  });
  gNet_SendRequest(make("PKG_Client_Login_Ask"),
                   [&](const MessagePtr& m) { calls.push_back(m ? "answer" : "nothing"); });
  gNet_ClearSerialCallbacks();
  EXPECT_EQ(calls, (std::vector<std::string>{"nothing", "nothing"}));
  EXPECT_EQ(gNetPendingCount(), 0u);
  EXPECT_EQ(countLogs("coro gNetCoro error: raises while released"), 1);
  runFrames(5);  // the time-out tasks find nothing left and end
  // A time-out task that called its callback again would raise this count above 2.
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace lk
