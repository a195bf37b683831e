// The network stack on loopback, end to end: a request written by the serialiser, framed,
// sent over TCP (or TLS), answered by the login-server stand-in, read back and dispatched
// by the frame pump to the waiting task. And the frame pump's own cost while 100 requests
// wait for answers.
#include <benchmark/benchmark.h>

#include <memory>

#include "catalog/CatalogueLoader.h"
#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "devserver/lib/LoginServer.h"
#include "devserver/lib/LoginService.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "platform/Host.h"
#include "platform/IoWait.h"
#include "platform/net/NetSettings.h"
#include "platform/net/UvClient.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "support/TestCerts.h"

namespace lk {
namespace {

const char* const kCatalogue = R"(catalogue bench_net "#*MD5<0123456789abcdef0123456789abcdef>*#"
message PKG_Client_Login_Ask 9101
  account String
  password String
message PKG_Login_Client_Answer 9001
  text String
  number Int32
count types=2 messages=2 fields=4
)";

// Everything one benchmark needs, made once per run and torn down after it.
class Stack {
 public:
  explicit Stack(bool tls) {
    setLogSink([](std::string_view) {});
    resetHost();
    resetTypeRegistry();
    CatalogueLoader loader(typeRegistry(), CatalogueFiles{});
    if (!loader.LoadText(kCatalogue, "bench_net.cat").ok()) std::abort();
    devserver::LoginServerOptions o;
    if (tls) {
      auto leaf = ca_.issue("server", {"127.0.0.1"});
      o.port = -1;
      o.tlsPort = 0;
      o.certFile = leaf.certFile;
      o.keyFile = leaf.keyFile;
      netSettings().caBundle = ca_.caFile;
    }
    server_ = std::make_unique<devserver::LoginServer>(o);
    std::string err;
    if (!server_->start(&err)) std::abort();
    service_ = std::make_unique<devserver::LoginService>(*server_);
    host().loop.addCompletionSource("login-server", [this] { server_->poll(); });
    mainLoopCallback(gUpdate);
    gNet_Load();
    client_ = NewUvClient(0);
    client_->SetEncryptEnabled(tls);
    env().set<NetClient>("gNet", client_);
    client_->AddAddress("127.0.0.1", NetPort::number(tls ? server_->tlsPort() : server_->port()));
    client_->Dial();
    if (!frameUntil([this] { return client_->IsOpened(0); })) std::abort();
    answer_ = typeRegistry()->find("PKG_Login_Client_Answer")->Create();
    (*answer_)["text"] = "welcome";
  }
  ~Stack() {
    gCoros_Reset();
    gNet_Reset();
    client_.reset();
    service_.reset();
    server_.reset();
    resetHost();
    resetTypeRegistry();
    netSettings() = NetSettings{};
    setLogSink({});
  }

  void answerEveryAsk() {
    service_->on("PKG_Client_Login_Ask", [this](const devserver::LoginService::Request& r) {
      service_->answer(r, answer_);
    });
  }
  MessagePtr ask() {
    auto m = typeRegistry()->find("PKG_Client_Login_Ask")->Create();
    (*m)["account"] = "bench";
    (*m)["password"] = "secret";
    return m;
  }
  static bool frameUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 100000; ++i) {
      if (pred()) return true;
      host().loop.runFrame();
      if (pred()) return true;
      waitForIo(1);
    }
    return false;
  }

 private:
  test::TestCa ca_;
  std::unique_ptr<devserver::LoginServer> server_;
  std::unique_ptr<devserver::LoginService> service_;
  std::shared_ptr<UvClient> client_;
  MessagePtr answer_;
};

void RoundTrip(benchmark::State& state, bool tls) {
  Stack stack(tls);
  stack.answerEveryAsk();
  for (auto _ : state) {
    bool done = false;
    MessagePtr got;
    go([&]() -> Task<> {
      got = co_await gNet_SendRequest(stack.ask());
      done = true;
    });
    if (!Stack::frameUntil([&] { return done; }) || !got) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripTcp(benchmark::State& state) { RoundTrip(state, false); }
void BM_RoundTripTls(benchmark::State& state) { RoundTrip(state, true); }
BENCHMARK(BM_RoundTripTcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripTls)->Unit(benchmark::kMicrosecond);

// One frame pump pass (client update twice, one dispatch step, the pool pass) while 100
// requests wait: arg 0 in return mode (100 waiting tasks), arg 1 in callback mode (100
// time-out tasks). The server stays silent, so nothing is answered while it runs.
void BM_PumpWith100Pending(benchmark::State& state) {
  Stack stack(false);
  const bool callbacks = state.range(0) == 1;
  int finished = 0;
  for (int i = 0; i < 100; ++i) {
    if (callbacks) {
      gNet_SendRequest(
          stack.ask(), [&](const MessagePtr&) { ++finished; }, 3'600'000);
    } else {
      go([&]() -> Task<> {
        co_await gNet_SendRequest(stack.ask(), 3'600'000);
        ++finished;
      });
    }
  }
  gUpdate();
  if (gNetPendingCount() != 100) state.SkipWithError("requests not pending");
  for (auto _ : state) gUpdate();
  if (finished != 0) state.SkipWithError("a request ended");
  state.counters["pending"] = static_cast<double>(gNetPendingCount());
}
BENCHMARK(BM_PumpWith100Pending)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lk

BENCHMARK_MAIN();
