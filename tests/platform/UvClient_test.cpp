// The native network client against the login-server stand-in on loopback: dialling,
// services, packages byte for byte, echoes, pings, TLS with the tests' own CA, reliable
// UDP, and servers that misbehave.
#include "platform/net/UvClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "devserver/lib/LoginServer.h"
#include "platform/Host.h"
#include "platform/net/NetSettings.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestCerts.h"

namespace lk {
namespace {

using devserver::LoginServer;
using devserver::LoginServerOptions;
using devserver::ServerConnection;
using net::Frame;
using net::FrameKind;
using test::runFramesIo;
using test::runUntilIo;
using Bytes = std::vector<uint8_t>;

class UvClientTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    saved_ = netSettings();
    // No time passes while a test waits for loopback I/O, so no limit measured on the clock
    // can fire because the machine is slow; tests of the limits move the clock themselves.
    freezeClock();
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : logs) std::printf("log: %s\n", l.c_str());
    client.reset();
    server.reset();
    netSettings() = saved_;
    LoopTest::TearDown();
  }

  void startServer(LoginServerOptions o = {}) {
    server = std::make_unique<LoginServer>(std::move(o));
    std::string err;
    ASSERT_TRUE(server->start(&err)) << err;
    host().loop.addCompletionSource("login-server", [this] { server->poll(); });
  }
  void makeClient(int mode = 0) {
    client = NewUvClient(mode);
    client->setLogger([this](const std::string& l) { logs.push_back(l); });
    host().loop.addCompletionSource("client", [this] { client->Update(); });
  }
  // Dials 127.0.0.1:`port` and runs frames until the dial has ended.
  bool dial(int port, const std::string& ip = "127.0.0.1") {
    client->ClearAddresses();
    EXPECT_TRUE(client->AddAddress(ip, NetPort::number(port)));
    EXPECT_EQ(client->Dial(), kNetOk);
    EXPECT_TRUE(client->Busy());
    EXPECT_TRUE(runUntilIo([&] { return !client->Busy(); }));
    return client->Alive();
  }
  bool connected(int port) {
    return dial(port) && runUntilIo([&] { return client->IsOpened(0); });
  }
  // The server's newest live connection. When there is none (it ended, or never came) the
  // test fails here and gets a stand-in that holds and sends nothing, so a wait on it runs
  // out instead of the whole program crashing.
  std::shared_ptr<ServerConnection> conn() {
    if (auto c = server ? server->latest() : nullptr) return c;
    if (!noConnectionReported_) ADD_FAILURE() << "the server has no live connection";
    noConnectionReported_ = true;
    return std::make_shared<ServerConnection>();
  }
  std::optional<NetPackage> waitPackage() {
    std::optional<NetPackage> p;
    runUntilIo([&] { return (p = client->TryGetPackage()).has_value(); });
    return p;
  }

  std::unique_ptr<LoginServer> server;
  std::shared_ptr<UvClient> client;

 private:
  NetSettings saved_;
  bool noConnectionReported_ = false;
};

TEST_F(UvClientTest, ServiceZeroOpensAndPackagesCrossByteForByte) {
  startServer();
  makeClient(0);
  EXPECT_FALSE(client->Alive());
  ASSERT_TRUE(dial(server->port()));
  EXPECT_FALSE(client->IsOpened(0)) << "nothing is open before the server says so";
  ASSERT_TRUE(runUntilIo([&] { return client->IsOpened(0); }));
  EXPECT_FALSE(client->IsOpened(5));

  const Bytes body = {0xD8, 0x08, 0x02, 0x41, 0x42};
  ASSERT_EQ(client->SendTo(0, -1, body), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return conn()->receivedData().size() == 1; }));
  const Frame got = conn()->receivedData()[0];
  EXPECT_EQ(net::encodeFrame(got), (Bytes{0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xD8, 0x08, 0x02, 0x41, 0x42}));

  ASSERT_TRUE(conn()->sendData(0, 1, Bytes{0x01, 0x02}));
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serviceId, 0u);
  EXPECT_EQ(p->serial, 1);
  EXPECT_EQ(p->body, (Bytes{0x01, 0x02}));
  EXPECT_FALSE(client->TryGetPackage());
}

TEST_F(UvClientTest, ServicesOpenAndCloseAndEchoesComeBack) {
  startServer();
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  EXPECT_TRUE(client->IsOpened(net::kEchoServiceId));
  conn()->openService(9);
  ASSERT_TRUE(runUntilIo([&] { return client->IsOpened(9); }));
  conn()->closeService(9);
  ASSERT_TRUE(runUntilIo([&] { return !client->IsOpened(9); }));
  EXPECT_EQ(client->SendTo(9, -1, Bytes{1}), kNetNotOpen);

  ASSERT_EQ(client->SendTo(net::kEchoServiceId, 0, Bytes{7, 7, 7}), kNetOk);
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serviceId, net::kEchoServiceId);
  EXPECT_EQ(p->body, (Bytes{7, 7, 7}));
  EXPECT_TRUE(conn()->receivedData().empty()) << "echoes never reach the handlers";
}

TEST_F(UvClientTest, SendRefusalsHaveTheirCodes) {
  netSettings().maxFrameLength = 1024;
  startServer();
  makeClient(0);
  EXPECT_EQ(client->SendTo(0, -1, Bytes{1}), kNetNotAlive);
  ASSERT_TRUE(connected(server->port()));
  EXPECT_EQ(client->SendTo(0, -1, Bytes(1024 - 9, 0)), kNetOk);
  EXPECT_EQ(client->SendTo(0, -2, Bytes(1024 - 8, 0)), kNetTooLarge);
  EXPECT_EQ(client->Dial(), kNetConnected);
  client->Disconnect();
  EXPECT_FALSE(client->Alive());
  EXPECT_EQ(client->SendTo(0, -3, Bytes{1}), kNetNotAlive);
  client->ClearAddresses();
  EXPECT_EQ(client->Dial(), kNetBadArgument);
  EXPECT_FALSE(client->AddAddress("127.0.0.1", NetPort::text("80a")));
  EXPECT_FALSE(client->AddAddress("127.0.0.1", NetPort::number(70000)));
  EXPECT_TRUE(client->AddAddress("127.0.0.1", NetPort::text("21000")));
}

// Frames of the largest legal size go whole both ways, though neither socket takes one at
// once: what a send cannot hand to the system at once is queued behind it, in order.
TEST_F(UvClientTest, LargestFramesCrossWholeBothWays) {
  startServer();
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  Bytes big(netSettings().maxFrameLength - net::kDataHeaderLength);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i ^ (i >> 9));
  const Bytes small = {1, 2, 3};
  ASSERT_EQ(client->SendTo(0, -1, big), kNetOk);
  ASSERT_EQ(client->SendTo(0, -2, small), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return conn()->receivedData().size() == 2; }));
  EXPECT_TRUE(conn()->receivedData()[0].body == big);
  EXPECT_EQ(conn()->receivedData()[1].body, small);

  ASSERT_TRUE(conn()->sendData(0, 1, big));
  ASSERT_TRUE(conn()->sendData(0, 2, small));
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serial, 1);
  EXPECT_TRUE(p->body == big);
  p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body, small);
}

// A peer on a plain socket that reads only when told to, with a small receive buffer, so
// the client's writes to it stop going through and what a send cannot hand over waits in
// the client.
class HoldingPeer {
 public:
  HoldingPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int small = 4096;  // taken over by the accepted socket
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~HoldingPeer() {
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_);
  }
  bool accept() {
    if (fd_ < 0) fd_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  bool send(const Bytes& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Bytes that reached the peer's socket and wait there to be read.
  size_t waiting() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
  }
  // Reads what has come, with a buffer large enough to take the rest quickly.
  void readInto(net::FrameDecoder& d) {
    if (!reading_) {
      const int large = 4 << 20;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
      reading_ = true;
    }
    uint8_t buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      d.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
  }
  int port = 0;

 private:
  int listen_ = -1;
  int fd_ = -1;
  bool reading_ = false;
};

// SendTo takes the caller's bytes at once: the buffer (the one shared send buffer, in the
// app) is rewritten for the next message while the last one still waits to go, so what
// waits must be a copy. Two frames of the largest size, the buffer rewritten after each.
TEST_F(UvClientTest, WhatASendCannotHandOverAtOnceIsACopyOfTheCallersBytes) {
  HoldingPeer peer;
  ASSERT_NE(peer.port, 0);
  makeClient(0);
  ASSERT_TRUE(dial(peer.port));
  ASSERT_TRUE(runUntilIo([&] { return peer.accept(); }));
  Bytes open;
  net::appendServiceFrame(open, FrameKind::Open, 0);
  ASSERT_TRUE(peer.send(open));
  ASSERT_TRUE(runUntilIo([&] { return client->IsOpened(0); }));

  const size_t bodySize = netSettings().maxFrameLength - net::kDataHeaderLength;
  ASSERT_EQ(bodySize, (4u << 20) - 9);
  const auto pattern = [&](uint8_t seed) {
    Bytes b(bodySize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * seed + i / 251);
    return b;
  };
  const Bytes first = pattern(7), second = pattern(13);
  Bytes buffer = first;
  ASSERT_EQ(client->SendTo(0, -1, buffer), kNetOk);
  buffer = second;
  ASSERT_EQ(client->SendTo(0, -2, buffer), kNetOk);
  buffer.assign(buffer.size(), 0xEE);
  runFramesIo(10);
  // The peer has not read, so the first frame cannot have gone whole.
  ASSERT_LT(peer.waiting(), net::kDataFrameHead + bodySize);

  net::FrameDecoder decoder;
  std::vector<Frame> got;
  ASSERT_TRUE(runUntilIo([&] {
    peer.readInto(decoder);
    while (auto f = decoder.next()) got.push_back(std::move(*f));
    return got.size() == 2 || decoder.failed() || !client->Alive();
  }));
  ASSERT_FALSE(decoder.failed()) << decoder.error();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].serial, -1);
  EXPECT_TRUE(got[0].body == first) << "the first frame was changed while it waited";
  EXPECT_EQ(got[1].serial, -2);
  EXPECT_TRUE(got[1].body == second) << "the second frame was changed while it waited";
  EXPECT_TRUE(client->Alive());
}

TEST_F(UvClientTest, CppServicePackagesStayNative) {
  startServer();
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  client->SetCppServiceId(4);
  conn()->sendData(4, 0, Bytes{4});
  conn()->sendData(0, 0, Bytes{0});
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serviceId, 0u);
  auto native = client->TryGetCppPackage();
  ASSERT_TRUE(native);
  EXPECT_EQ(native->body, Bytes{4});
  EXPECT_FALSE(client->TryGetPackage());
}

TEST_F(UvClientTest, DisconnectDropsPackagesNotYetTaken) {
  startServer();
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  conn()->sendData(0, 0, Bytes{1});
  ASSERT_TRUE(runUntilIo([&] { return client->heldPackages() == 1; }));
  client->Disconnect();
  EXPECT_FALSE(client->TryGetPackage());
  ASSERT_TRUE(runUntilIo([&] { return server->connections().empty(); }));
}

TEST_F(UvClientTest, PingsWhenQuietAndGivesUpOnASilentServer) {
  clock_.setMsPerFrame(1000.0 / 60.0);
  netSettings().pingAfterMs = 1000;
  netSettings().silentLimitMs = 3000;
  LoginServerOptions o;
  startServer(o);
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  // A server that answers pings keeps the connection through many silent periods. The
  // server drops a connection that ends, so the test holds its own reference, and stops
  // waiting should the connection end on either side.
  const std::shared_ptr<ServerConnection> answering = conn();
  ASSERT_NE(answering, nullptr);
  int pings = 0;
  ASSERT_TRUE(runUntilIo([&] {
    pings = 0;
    for (const auto& f : answering->received()) pings += f.kind == FrameKind::Ping;
    return pings >= 4 || !client->Alive() || !answering->up();
  }));
  EXPECT_GE(pings, 4);
  EXPECT_TRUE(answering->up());
  ASSERT_TRUE(client->Alive());

  server.reset();
  LoginServerOptions mute;
  mute.answerPings = false;
  startServer(mute);
  client->Disconnect();
  ASSERT_TRUE(connected(server->port()));
  const int64_t upAt = NowSteadyEpochMS();
  ASSERT_TRUE(runUntilIo([&] { return !client->Alive(); }));
  const int64_t lasted = NowSteadyEpochMS() - upAt;
  EXPECT_GE(lasted, 3000);
  EXPECT_LE(lasted, 3100);
  EXPECT_TRUE(logged("UvClient: connection lost: nothing received for 3000 ms"));
}

// The silence limit counts any byte received, not whole frames: a legal frame far larger
// than one read, arriving at 180 KB/s (3000 bytes a frame at 60 frames a second), takes
// longer than the limit to complete and must still arrive. At the real frame bound.
TEST_F(UvClientTest, SlowLargeFrameIsNotTakenForSilence) {
  clock_.setMsPerFrame(1000.0 / 60.0);
  ASSERT_EQ(netSettings().maxFrameLength, 4u << 20);
  ASSERT_EQ(netSettings().silentLimitMs, 15000);
  startServer();
  makeClient(0);
  struct Case {
    const char* name;
    size_t body;
  };
  for (const Case& c : {Case{"3 MiB", 3u << 20}, Case{"the largest frame", (4u << 20) - 9}}) {
    client->Disconnect();
    ASSERT_TRUE(connected(server->port())) << c.name;
    Bytes body(c.body);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + i / 251);
    Bytes frame;
    net::appendDataFrame(frame, 0, 0, body);
    size_t sent = 0;
    auto conn = server->latest();
    const auto trickle = host().loop.addCompletionSource("trickle", [&] {
      const size_t n = std::min<size_t>(3000, frame.size() - sent);
      if (n && conn->sendRaw(std::span<const uint8_t>(frame).subspan(sent, n))) sent += n;
    });
    const int64_t start = NowSteadyEpochMS();
    std::optional<NetPackage> p;
    ASSERT_TRUE(runUntilIo([&] { return (p = client->TryGetPackage()) || !client->Alive(); },
                           {.maxFrames = 3000, .realMs = 60000}))
        << c.name;
    host().loop.removeCompletionSource(trickle);
    EXPECT_TRUE(client->Alive()) << c.name;
    EXPECT_FALSE(logged("nothing received")) << c.name;
    EXPECT_GT(NowSteadyEpochMS() - start, 15000) << c.name;
    ASSERT_TRUE(p) << c.name;
    EXPECT_TRUE(p->body == body) << c.name;
  }
}

struct BadServerCase {
  const char* name;
  Bytes bytes;
  const char* logged;
};

TEST_F(UvClientTest, ServerThatBreaksTheFramingIsClosed) {
  const std::vector<BadServerCase> cases = {
      {"closes in the middle of a frame",
       {0x0C, 0, 0, 0, 0x01, 0, 0},
       "connection lost: closed by the peer in the middle of a frame"},
      {"oversized frame", {0xFF, 0xFF, 0xFF, 0x7F}, "over the bound"},
      {"unknown kind", {0x05, 0, 0, 0, 0x63, 0, 0, 0, 0}, "unknown kind 99"},
      {"open frame of the wrong size", {0x03, 0, 0, 0, 0x02, 0, 0}, "service frame of 3 bytes"},
  };
  startServer();
  makeClient(0);
  for (const auto& c : cases) {
    logs.clear();
    client->Disconnect();
    ASSERT_TRUE(connected(server->port())) << c.name;
    conn()->sendData(0, 0, Bytes{1});  // a good package first: it is still delivered
    conn()->sendRaw(c.bytes);
    conn()->disconnect();
    ASSERT_TRUE(runUntilIo([&] { return !client->Alive(); })) << c.name;
    EXPECT_TRUE(logged(c.logged)) << c.name;
    EXPECT_FALSE(client->IsOpened(0)) << c.name;
    auto p = client->TryGetPackage();
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->body, Bytes{1}) << c.name;
  }
}

TEST_F(UvClientTest, FloodingServerIsHeldBackNotLost) {
  netSettings().maxHeldPackages = 16;
  startServer();
  makeClient(0);
  ASSERT_TRUE(connected(server->port()));
  const int total = 2000;
  for (int i = 0; i < total; ++i) conn()->sendData(0, 0, Bytes{uint8_t(i), uint8_t(i >> 8)});
  size_t most = 0;
  int next = 0;
  ASSERT_TRUE(runUntilIo([&] {
    most = std::max(most, client->heldPackages());
    // Take one package per frame, as the dispatch does.
    if (auto p = client->TryGetPackage()) {
      EXPECT_EQ(p->body, (Bytes{uint8_t(next), uint8_t(next >> 8)}));
      ++next;
    }
    return next == total;
  }));
  EXPECT_TRUE(client->Alive());
  // Frames stop coming out at the bound; the rest wait in the socket and the decoder.
  EXPECT_EQ(most, netSettings().maxHeldPackages);
}

TEST_F(UvClientTest, FloodOverATransportThatCannotPauseIsCutOff) {
  netSettings().maxHeldPackages = 4;
  netSettings().maxHeldBytes = 4096;
  LoginServerOptions o;
  o.port = -1;
  o.enetPort = 0;
  startServer(o);
  makeClient(1);
  ASSERT_TRUE(connected(server->enetPort()));
  for (int i = 0; i < 200; ++i) conn()->sendData(0, 0, Bytes(100, uint8_t(i)));
  ASSERT_TRUE(runUntilIo([&] { return !client->Alive(); }));
  EXPECT_TRUE(logged("UvClient: connection lost: the peer sent more than is taken; closing"));
  EXPECT_EQ(client->heldPackages(), 4u) << "what was held before the cut is kept until a dial";
}

// A write to a socket whose peer has gone raises SIGPIPE, which ends a process that keeps
// the default disposition. Each case runs in a child process that starts with that default,
// as every program does: a server that floods pings and closes while the client answers
// them, and a client that floods echoes and closes while the server sends them back. The
// writer must survive: the write fails and the connection is lost with a log line.
using UvClientDeathTest = UvClientTest;

TEST_F(UvClientDeathTest, PeerThatClosesWhileWeWriteDoesNotKillTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends with 0 and prints the lines that said the connection was lost; any other
  // code says which step failed. Several rounds, so a close lands amid the writes.
  constexpr int kRounds = 3;
  const auto done = [](const std::vector<std::string>& lines, const std::string& needle) {
    int n = 0;
    for (const auto& l : lines)
      if (l.find(needle) != std::string::npos) std::fprintf(stderr, "%s\n", l.c_str()), ++n;
    std::_Exit(n >= kRounds ? 0 : 9);
  };
  const auto serverFloodsPings = [&] {
    std::signal(SIGPIPE, SIG_DFL);
    startServer();
    makeClient(0);
    for (int round = 0; round < kRounds; ++round) {
      if (!connected(server->port())) std::_Exit(3);
      for (int i = 0; i < 20000; ++i) conn()->sendFrame(Frame{FrameKind::Ping, 0, 0, uint64_t(i), {}});
      conn()->disconnect(net::ByteStream::CloseMode::Abort);
      if (!runUntilIo([&] { return !client->Alive(); })) std::_Exit(4);
    }
    done(logs, "UvClient: connection lost: ");
  };
  const auto clientFloodsEchoes = [&] {
    std::signal(SIGPIPE, SIG_DFL);
    startServer();
    makeClient(0);
    for (int round = 0; round < kRounds; ++round) {
      if (!connected(server->port())) std::_Exit(3);
      for (int i = 0; i < 50000; ++i) client->SendTo(net::kEchoServiceId, 0, Bytes(200, uint8_t(i)));
      runFramesIo(3);
      client->Disconnect();
      if (!runUntilIo([&] { return server->connections().empty(); })) std::_Exit(4);
    }
    done(server->lines(), " closed: ");
  };
  EXPECT_EXIT(serverFloodsPings(), ::testing::ExitedWithCode(0), "UvClient: connection lost: ")
      << "the client writing to a server that closed";
  EXPECT_EXIT(clientFloodsEchoes(), ::testing::ExitedWithCode(0), "connection [0-9]+ closed: ")
      << "the server writing to a client that closed";
}

TEST_F(UvClientTest, DialToNothingFailsAndDialIsBoundedInTime) {
  makeClient(0);
  // A port where nothing listens: refused at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  EXPECT_FALSE(dial(port));
  EXPECT_TRUE(logged("UvClient: dial failed: no address answered"));

  // Listening but never answering the TLS handshake: the attempt ends at its limit.
  clock_.setMsPerFrame(1000.0 / 60.0);
  ASSERT_EQ(::listen(fd, 4), 0);
  test::TestCa ca;
  netSettings().caBundle = ca.caFile;
  netSettings().dialAttemptMs = 2000;
  client->SetEncryptEnabled(true);
  client->AddAddress("127.0.0.1", NetPort::number(port));
  const int64_t start = NowSteadyEpochMS();
  EXPECT_FALSE(dial(port));
  const int64_t took = NowSteadyEpochMS() - start;
  EXPECT_GT(took, 2000);
  EXPECT_LE(took, 2050);
  EXPECT_TRUE(logged("no answer within 2000 ms"));
  ::close(fd);
}

TEST_F(UvClientTest, SecondAddressIsTriedWhenTheFirstFails) {
  startServer();
  makeClient(0);
  client->ClearAddresses();
  client->AddAddress("not-an-address", NetPort::number(1));
  client->AddAddress("127.0.0.1", NetPort::number(server->port()));
  ASSERT_EQ(client->Dial(), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return !client->Busy(); }));
  EXPECT_TRUE(client->Alive());
  EXPECT_TRUE(logged("not started: not an address: not-an-address"));
}

// ---- lookups ----

class FakeResolver final : public net::NameResolver {
 public:
  explicit FakeResolver(std::vector<std::string> answer, bool answers = true)
      : answer_(std::move(answer)), answers_(answers) {}
  bool start(const std::string& host, Done done) override {
    asked.push_back(host);
    done_ = std::move(done);
    return true;
  }
  void cancel() override { done_ = nullptr; }
  void poll() override {
    if (done_ && answers_) std::exchange(done_, nullptr)(answer_);
  }
  std::vector<std::string> asked;

 private:
  std::vector<std::string> answer_;
  bool answers_;
  Done done_;
};

TEST_F(UvClientTest, LookupThroughTheSystem) {
  makeClient(0);
  ASSERT_EQ(client->Resolve("127.0.0.1", 3000), kNetOk);
  EXPECT_TRUE(client->Busy());
  EXPECT_EQ(client->Resolve("127.0.0.1", 3000), kNetBusy);
  ASSERT_TRUE(runUntilIo([&] { return !client->Busy(); }));
  EXPECT_EQ(client->GetIPList(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(client->Resolve("", 3000), kNetBadArgument);
}

TEST_F(UvClientTest, LookupEndsAtItsLimitWithNothing) {
  clock_.setMsPerFrame(10);
  makeClient(0);
  client->setResolver(std::make_unique<FakeResolver>(std::vector<std::string>{"10.0.0.1"}, false));
  ASSERT_EQ(client->Resolve("slow.test", 100), kNetOk);
  const int64_t start = NowSteadyEpochMS();
  int frames = 0;
  while (client->Busy() && frames < 100) {
    runFrames(1);
    ++frames;
    if (NowSteadyEpochMS() - start <= 100) {
      EXPECT_TRUE(client->Busy()) << "ended at the limit";
    }
  }
  EXPECT_FALSE(client->Busy());
  EXPECT_EQ(NowSteadyEpochMS() - start, 110);
  EXPECT_TRUE(client->GetIPList().empty());
  EXPECT_TRUE(logged("UvClient: lookup of slow.test timed out"));
}

// ---- TLS ----

class UvClientTlsTest : public UvClientTest {
 protected:
  void startTls(const std::vector<std::string>& names) {
    ASSERT_TRUE(ca.ok());
    auto leaf = ca.issue("server", names);
    ASSERT_FALSE(leaf.certFile.empty());
    LoginServerOptions o;
    o.port = -1;
    o.tlsPort = 0;
    o.certFile = leaf.certFile;
    o.keyFile = leaf.keyFile;
    startServer(o);
    netSettings().caBundle = ca.caFile;
    makeClient(0);
    client->SetEncryptEnabled(true);
  }
  test::TestCa ca;
};

TEST_F(UvClientTlsTest, EncryptedRoundTripVerifiedAgainstTheBundle) {
  startTls({"localhost", "127.0.0.1"});
  ASSERT_TRUE(connected(server->tlsPort()));
  EXPECT_TRUE(client->encrypted());
  EXPECT_EQ(conn()->transport(), ServerConnection::Transport::Tls);
  ASSERT_EQ(client->SendTo(0, -1, Bytes{9, 8, 7}), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return conn()->receivedData().size() == 1; }));
  EXPECT_EQ(conn()->receivedData()[0].serial, -1);
  EXPECT_EQ(conn()->receivedData()[0].body, (Bytes{9, 8, 7}));
  conn()->sendData(0, 1, Bytes{6});
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serial, 1);
  EXPECT_EQ(p->body, Bytes{6});
}

TEST_F(UvClientTlsTest, TheLookedUpNameIsWhatTheCertificateMustName) {
  startTls({"login.test"});
  client->setResolver(std::make_unique<FakeResolver>(std::vector<std::string>{"127.0.0.1"}));
  // Dialled as a bare address, the certificate (which names only login.test) is refused.
  EXPECT_FALSE(dial(server->tlsPort()));
  EXPECT_TRUE(logged("TLS handshake failed"));
  // Reached through the name, the same certificate is good.
  ASSERT_EQ(client->Resolve("login.test", 3000), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return !client->Busy(); }));
  EXPECT_TRUE(connected(server->tlsPort()));
}

TEST_F(UvClientTlsTest, ServerFromAnotherAuthorityIsRefused) {
  test::TestCa other;
  auto leaf = other.issue("impostor", {"127.0.0.1"});
  LoginServerOptions o;
  o.port = -1;
  o.tlsPort = 0;
  o.certFile = leaf.certFile;
  o.keyFile = leaf.keyFile;
  startServer(o);
  netSettings().caBundle = ca.caFile;
  makeClient(0);
  client->SetEncryptEnabled(true);
  EXPECT_FALSE(dial(server->tlsPort()));
  EXPECT_TRUE(logged("certificate"));
  EXPECT_FALSE(client->Alive());
}

TEST_F(UvClientTlsTest, UnreadableBundleRefusesTheDial) {
  startTls({"127.0.0.1"});
  netSettings().caBundle = ca.dir + "/missing.pem";
  client->AddAddress("127.0.0.1", NetPort::number(server->tlsPort()));
  EXPECT_EQ(client->Dial(), kNetBadArgument);
  EXPECT_TRUE(logged("TLS CA bundle"));
}

// ---- reliable UDP ----

TEST_F(UvClientTest, ReliableUdpCarriesTheSameFrames) {
  LoginServerOptions o;
  o.port = -1;
  o.enetPort = 0;
  startServer(o);
  makeClient(1);
  ASSERT_TRUE(connected(server->enetPort()));
  EXPECT_EQ(conn()->transport(), ServerConnection::Transport::Enet);
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(client->SendTo(0, -i, Bytes(100, uint8_t(i))), kNetOk);
  ASSERT_TRUE(runUntilIo([&] { return conn()->receivedData().size() == 20; }));
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(conn()->receivedData()[i - 1].serial, -i);
  conn()->sendData(0, 3, Bytes{3});
  auto p = waitPackage();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->serial, 3);
}

// A TCP socket bound to a free port and never listening: connects to it are refused, and no
// other test's server can take the port meanwhile.
struct RefusingTcpPort {
  RefusingTcpPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
  }
  ~RefusingTcpPort() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(UvClientTest, ModeTwoFallsBackToReliableUdpWhereTcpFails) {
  // UDP on a port number whose TCP side is refused.
  std::unique_ptr<RefusingTcpPort> tcp;
  LoginServerOptions o;
  o.port = -1;
  for (int i = 0; i < 20 && !server; ++i) {
    tcp = std::make_unique<RefusingTcpPort>();
    o.enetPort = tcp->port;
    auto s = std::make_unique<LoginServer>(o);
    std::string err;
    if (tcp->port && s->start(&err)) server = std::move(s);
  }
  ASSERT_TRUE(server);
  host().loop.addCompletionSource("login-server", [this] { server->poll(); });
  makeClient(2);
  ASSERT_TRUE(connected(server->enetPort()));
  EXPECT_EQ(conn()->transport(), ServerConnection::Transport::Enet);
  EXPECT_TRUE(logged("failed"));

  server.reset();
  startServer();  // TCP available: mode 2 takes it
  client->Disconnect();
  ASSERT_TRUE(connected(server->port()));
  EXPECT_EQ(conn()->transport(), ServerConnection::Transport::Tcp);
}

}  // namespace
}  // namespace lk
