// Connecting to the login server: lookup, the IPv4 filter, the encryption switch, the dial
// and the wait for service 0, with every log line.
#include "launcherkit/login/Network.h"

#include <gtest/gtest.h>

#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "platform/net/NameResolver.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/FakeNetClient.h"
#include "support/NetFixture.h"

namespace lk {
namespace {

using devserver::LoginServerOptions;
using test::runUntilIo;

// Answers every lookup with a fixed list on the next poll.
class ListResolver final : public net::NameResolver {
 public:
  explicit ListResolver(std::vector<std::string> answer) : answer_(std::move(answer)) {}
  // The callback is only stored here and runs from a later poll, so whatever the caller does after
  // start comes before the answer, as with a real lookup. A start that returns true promises that
  // answer unless cancel clears the callback first.
  bool start(const std::string&, Done done) override {
    done_ = std::move(done);
    return true;
  }
  void cancel() override { done_ = nullptr; }
  void poll() override {
    // done_ is emptied before the callback runs. Each start is thus answered once, and a callback
    // that starts another lookup does not have its new callback wiped out afterwards.
    if (done_) std::exchange(done_, nullptr)(answer_);
  }

 private:
  std::vector<std::string> answer_;
  Done done_;
};

class NetworkTest : public test::NetFixture {
 protected:
  void TearDown() override {
    // SetHost writes to the one cached instance, so it is dropped here. Otherwise a host and port
    // set by one test would still be there when the next one asks for the module.
    modules().drop("launcherkit.src.login.Network");
    NetFixture::TearDown();
  }
  // Runs ConnectServer in a task to its end.
  struct Result {
    // Shared by the test and the task. A failed ASSERT can leave the test body while the task is
    // still waiting, and the task must then still have somewhere to write.
    bool done = false;
    bool ok = false;
  };
  std::shared_ptr<Result> connectTo(const std::string& hostName, NetPort port) {
    auto r = std::make_shared<Result>();
    auto net = NetworkModule();
    net->SetHost(hostName, port);
    go([r, net]() -> Task<> {
      // ok is written before done, so a test that waits for done reads the final result.
      r->ok = co_await net->ConnectServer();
      r->done = true;
    });
    return r;
  }
  void answerWith(std::vector<std::string> ips) {
    client->setResolver(std::make_unique<ListResolver>(std::move(ips)));
  }
};

TEST_F(NetworkTest, OneSharedInstanceStartingEmpty) {
  auto a = NetworkModule();
  EXPECT_EQ(a, NetworkModule());
  EXPECT_EQ(a->host, "");
  // A port is either a number or a text, and the initial zero must be the number form.
  EXPECT_TRUE(a->port.isNumber());
  EXPECT_EQ(a->port.asNumber(), 0);
  EXPECT_EQ(a->retry_times, 1);
}

TEST_F(NetworkTest, DialsOnlyTheIPv4AddressesOfTheLookup) {
  startServer();
  // The IPv4 address stands between two IPv6 ones, so taking just the first or the last entry
  // would not pass. One accepted connection then shows a single dial.
  answerWith({"::1", "127.0.0.1", "fe80::1"});
  auto r = connectTo("login.test", NetPort::number(server->port()));
  ASSERT_TRUE(runUntilIo([&] { return r->done; }));
  EXPECT_TRUE(r->ok);
  EXPECT_TRUE(client->IsOpened(0));
  EXPECT_EQ(server->acceptedCount(), 1u);
  EXPECT_TRUE(logged("dial success"));
  EXPECT_TRUE(logged("Dial:"));
  EXPECT_FALSE(logged("_CreateNet Error."));
}

TEST_F(NetworkTest, LookupsThatGiveNoIPv4AddressNeverDial) {
  struct Case {
    const char* name;
    std::vector<std::string> ips;
  };
  startServer();
  // The first list has entries but none left after the filter; the second is empty from the start.
  // Both must end the same way, without reaching the running server.
  for (const Case& c : {Case{"only IPv6", {"::1", "2001:db8::1"}}, Case{"nothing", {}}}) {
    logs.clear();
    answerWith(c.ips);
    auto r = connectTo("login.test", NetPort::number(server->port()));
    ASSERT_TRUE(runUntilIo([&] { return r->done; })) << c.name;
    EXPECT_FALSE(r->ok) << c.name;
    EXPECT_EQ(server->acceptedCount(), 0u) << c.name;
    // Nothing of its own: only the client's note of the empty lookup, if any.
    for (const auto& l : logs) EXPECT_EQ(l.rfind("UvClient: ", 0), 0u) << c.name << ": " << l;
  }
}

TEST_F(NetworkTest, ThroughTheSystemLookup) {
  startServer();
  // No ListResolver is installed here, so the client's own lookup handles the address. The port
  // goes in as text and must still reach the right server.
  auto r = connectTo("127.0.0.1", NetPort::text(std::to_string(server->port())));
  ASSERT_TRUE(runUntilIo([&] { return r->done; }));
  EXPECT_TRUE(r->ok);
  EXPECT_FALSE(client->encryptEnabled()) << "a port as text never encrypts";
}

TEST_F(NetworkTest, ServiceZeroOpeningLateEndsWithWaitTimeout) {
  struct Case {
    int openAfterMs;
    bool ok;
  };
  // The two delays bracket the wait for service 0: opening after 4 s is still in time, after 6 s
  // is too late.
  for (const Case& c : {Case{6000, false}, Case{4000, true}}) {
    logs.clear();
    LoginServerOptions o;
    o.openZero = LoginServerOptions::OpenZero::AfterDelay;
    o.openDelayMs = c.openAfterMs;
    server.reset();
    startServer(o);
    answerWith({"127.0.0.1"});
    auto r = connectTo("login.test", NetPort::number(server->port()));
    // The late case needs a long run: at 1/60 s a frame, 2000 frames come to about 33 s, well past
    // the 6 s delay.
    ASSERT_TRUE(runUntilIo([&] { return r->done; }, {.maxFrames = 2000, .realMs = 20000}));
    EXPECT_EQ(r->ok, c.ok) << c.openAfterMs;
    EXPECT_EQ(logged("WAIT 0 OPEN TIMEOUT"), !c.ok) << c.openAfterMs;
    EXPECT_EQ(logged("_CreateNet Error."), !c.ok) << c.openAfterMs;
    if (!c.ok) {
      // The timeout line comes before the error line.
      auto at = [&](const std::string& s) {
        return std::find_if(logs.begin(), logs.end(),
                            [&](const std::string& l) { return l.find(s) != std::string::npos; });
      };
      EXPECT_LT(at("WAIT 0 OPEN TIMEOUT"), at("_CreateNet Error."));
    }
  }
}

TEST_F(NetworkTest, FailuresOfTheDialAreLogged) {
  struct Case {
    const char* name;
    std::string address;
    int port;  // 0: the stand-in's
    bool serverHangsUp;
    const char* line;
  };
  LoginServerOptions never;
  // The server accepts connections but never opens service 0, so an accepted connection alone
  // cannot make ConnectServer succeed.
  never.openZero = LoginServerOptions::OpenZero::Never;
  startServer(never);
  const std::vector<Case> cases = {
      {"dial does not start", "300.1.2.3", 1, false, "gNet_Dial r = 2"},
      {"nothing listens", "127.0.0.1", 1, false, "dial timeout or peer disconnected."},
      {"server goes away before opening service 0", "127.0.0.1", 0, true, "peer disconnected."},
  };
  for (const auto& c : cases) {
    logs.clear();
    // The handler stays installed once set, so this case comes last. The earlier ones use port 1
    // and never reach this server.
    if (c.serverHangsUp)
      server->setConnectHandler([](devserver::ServerConnection& conn) { conn.disconnect(); });
    answerWith({c.address});
    const int port = c.port ? c.port : server->port();
    auto r = connectTo("login.test", NetPort::number(port));
    ASSERT_TRUE(runUntilIo([&] { return r->done; })) << c.name;
    EXPECT_FALSE(r->ok) << c.name;
    EXPECT_TRUE(logged(c.line)) << c.name;
    EXPECT_TRUE(logged("_CreateNet Error.")) << c.name;
  }
}

TEST_F(NetworkTest, ConnectingAgainDropsTheOldConnection) {
  startServer();
  answerWith({"127.0.0.1"});
  auto r1 = connectTo("login.test", NetPort::number(server->port()));
  ASSERT_TRUE(runUntilIo([&] { return r1->done; }));
  answerWith({"127.0.0.1"});
  auto r2 = connectTo("login.test", NetPort::number(server->port()));
  // The server may notice the closed first connection later than the client finishes its second
  // connect, so the wait covers both. Two were accepted in all, and one is left.
  ASSERT_TRUE(runUntilIo([&] { return r2->done && server->connections().size() == 1; }));
  EXPECT_TRUE(r2->ok);
  EXPECT_EQ(server->acceptedCount(), 2u);
}

// ---- the order of the client's calls, frame by frame: a client driven by hand ----

class NetworkFakeTest : public NetworkTest {
 protected:
  void use(std::shared_ptr<test::FakeNetClient> f) {
    fake = std::move(f);
    fake->ips = {"10.0.0.1", "::1"};
    // The cast makes the stored type shared_ptr of NetClient, the type the slot is set with. The
    // fake must be in place before connectTo starts the task.
    env().set<NetClient>("gNet", std::static_pointer_cast<NetClient>(fake));
  }
  std::shared_ptr<test::FakeNetClient> fake;
};

TEST_F(NetworkFakeTest, EncryptionIsSwitchedOnByTheNumber21000Only) {
  struct Case {
    NetPort port;
    bool encrypts;
  };
  // The number and the text 21000 print alike in AddAddress, so only the kind of port can explain
  // the different outcome. 21001 shows that other numbers do not encrypt.
  for (const Case& c : {Case{NetPort::number(21000), true}, Case{NetPort::text("21000"), false},
                        Case{NetPort::number(21001), false}}) {
    use(std::make_shared<test::FakeNetClient>());
    auto r = connectTo("login.test", c.port);
    ASSERT_TRUE(runUntilIo([&] { return r->done; }));
    // The old connection is cancelled and disconnected before the switch and the dial, and the
    // switch must come before Dial to affect the new connection. The fake's "::1" is absent
    // because the filter removed it.
    std::vector<std::string> expected = {"Resolve(login.test,3000)", "ClearAddresses",
                                         "AddAddress(10.0.0.1," + c.port.toString() + ")", "Cancel",
                                         "Disconnect"};
    if (c.encrypts) expected.push_back("SetEncryptEnabled(true)");
    expected.push_back("Dial");
    EXPECT_EQ(fake->calls, expected) << c.port.toString();
    EXPECT_EQ(fake->encrypt, c.encrypts);
  }
}

TEST_F(NetworkFakeTest, ClientWithoutTheSwitchDialsPlainAfterTheConsoleLine) {
  use(std::make_shared<test::FakeNetClient>(false));
  auto r = connectTo("login.test", NetPort::number(21000));
  ASSERT_TRUE(runUntilIo([&] { return r->done; }));
  EXPECT_EQ(countConsole("using gNet.SetEncryptEnabled failed"), 1);
  EXPECT_FALSE(logged("using gNet.SetEncryptEnabled failed"))
      << "the console line bypasses the log";
  EXPECT_EQ(fake->calls.back(), "Dial");
}

TEST_F(NetworkFakeTest, ReturnsTrueInTheFrameServiceZeroIsFirstSeenOpen) {
  use(std::make_shared<test::FakeNetClient>());
  fake->busyAfterDial = true;
  auto r = connectTo("login.test", NetPort::number(8000));
  // The emptiness check comes first because back() on an empty vector is undefined. The frames
  // counted below start from the dial.
  ASSERT_TRUE(runUntilIo([&] { return !fake->calls.empty() && fake->calls.back() == "Dial"; }));
  runFrames(3);
  EXPECT_FALSE(r->done);
  fake->busy = false;
  fake->alive = true;
  // The connection is up but service 0 is not open, so ten more frames must not finish the task.
  runFrames(10);
  EXPECT_FALSE(r->done);
  fake->opened.insert(0);
  runFrames(1);
  EXPECT_TRUE(r->done);
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(countLogs("dial success"), 1);
  // "Dial:" and the seconds from the dial to service 0: 14 frames of 1/60 s.
  auto line = std::find_if(logs.begin(), logs.end(),
                           [](const std::string& l) { return l.rfind("Dial:", 0) == 0; });
  ASSERT_NE(line, logs.end());
  // substr(5) skips the five characters of "Dial:". The 3, 10 and 1 frames run since the dial make
  // 14, or about 0.2333 s.
  EXPECT_NEAR(std::stod(line->substr(5)), 14.0 / 60.0, 1e-6) << *line;
}

TEST_F(NetworkFakeTest, LookupThatDoesNotStartGivesFalseAtOnce) {
  use(std::make_shared<test::FakeNetClient>());
  fake->resolveResult = 1;
  auto r = connectTo("login.test", NetPort::number(8000));
  runFrames(2);
  EXPECT_TRUE(r->done);
  EXPECT_FALSE(r->ok);
  // A nonzero result from Resolve ends the attempt there: the address list and any existing
  // connection are left untouched, and nothing is logged.
  EXPECT_EQ(fake->calls, std::vector<std::string>{"Resolve(login.test,3000)"});
  EXPECT_TRUE(logs.empty());
}

}  // namespace
}  // namespace lk
