// The network stack on loopback, end to end.
//
// First, the round trip against its reference: a request written by the serialiser, framed,
// sent over TCP, answered by the login-server stand-in in a process of its own, read back and
// dispatched by the frame pump to the waiting task; beside it, in the same run, a raw TCP
// echo client and server (blocking sockets, no framing, no serialiser, no loop) moving the
// same number of bytes each way over the same loopback. The two are measured in turns, one
// repetition of each after the other, so that whatever else the machine does falls on both;
// the table gives the median of the repetitions and their spread (lowest to highest).
//
// Then figures of their own: the round trip over TLS against a stand-in polled on this
// thread, and the frame pump's own cost while 100 requests wait for answers.
//
//   bench_network [--reps=N]     N repetitions of each (default 9)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogueLoader.h"
#include "catalog/Message.h"
#include "catalog/ObjMgr.h"
#include "catalog/TypeRegistry.h"
#include "devserver/lib/LoginServer.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "platform/BrokenPipe.h"
#include "platform/Host.h"
#include "platform/IoWait.h"
#include "platform/net/FrameCodec.h"
#include "platform/net/NetSettings.h"
#include "platform/net/UvClient.h"
#include "platform/net/WireData.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "SideBySide.h"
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

void loadCatalogue() {
  resetTypeRegistry();
  CatalogueLoader loader(typeRegistry(), CatalogueFiles{});
  if (!loader.LoadText(kCatalogue, "bench_net.cat").ok()) std::abort();
}

MessagePtr makeAsk(const std::string& account) {
  auto m = typeRegistry()->find("PKG_Client_Login_Ask")->Create();
  (*m)["account"] = account;
  (*m)["password"] = "secret";
  return m;
}

// The stand-in's answer to an Ask: its account comes back as the text.
MessagePtr makeAnswer(const std::string& text) {
  auto m = typeRegistry()->find("PKG_Login_Client_Answer")->Create();
  (*m)["text"] = text;
  (*m)["number"] = 7;
  return m;
}

// The whole frame (length field included) that carries `m` as a data package of service 0.
std::vector<uint8_t> frameOf(const MessagePtr& m) {
  WireData d;
  ObjMgr om;
  om.WriteTo(d, m);
  std::vector<uint8_t> frame;
  net::appendDataFrame(frame, 0, 0, d.bytes());
  return frame;
}

// ---- servers in processes of their own ----

// A server in a child process, as a real server is: the child binds, writes its port into a
// pipe and serves until it is killed when this object goes.
class ChildServer {
 public:
  explicit ChildServer(const std::function<void(int portFd)>& serve) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::close(fds[0]);
      serve(fds[1]);
      ::_exit(0);
    }
    ::close(fds[1]);
    if (::read(fds[0], &port_, sizeof port_) != sizeof port_) std::abort();
    ::close(fds[0]);
  }
  ~ChildServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

void tellPort(int fd, int port) {
  if (::write(fd, &port, sizeof port) != sizeof port) ::_exit(1);
  ::close(fd);
}

// The stand-in's work for every Ask: read it, write the answer into a buffer kept for every
// answer (as the client keeps its send buffer), send it back.
void answerAsks(devserver::LoginServer& server) {
  server.setDataHandler([out = std::make_shared<WireData>()](devserver::ServerConnection& conn,
                                                             const net::Frame& f) {
    WireData in{std::span<const uint8_t>(f.body)};
    ObjMgr om;
    ReadResult r = om.ReadFrom(in);
    if (r.code != 0) return;
    out->Clear();
    om.WriteTo(*out, makeAnswer((*r.object)["account"].asString()));
    conn.sendData(f.service, -f.serial, out->bytes());
  });
}

// The stand-in in a child process, keeping no copy of what it receives.
void serveLogin(int portFd) {
  devserver::LoginServerOptions o;
  o.recordFrames = false;
  devserver::LoginServer server(o);
  std::string err;
  if (!server.start(&err)) ::_exit(1);
  answerAsks(server);
  tellPort(portFd, server.port());
  server.run();
}

int tcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

bool readFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeFull(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int acceptClient(int listening) {
  int fd = ::accept(listening, nullptr, nullptr);
  if (fd < 0) ::_exit(1);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The reference server: reads `in` bytes and writes `out` bytes back, for as long as its
// client stays, one client after another.
void serveRawEcho(int portFd, size_t in, size_t out) {
  int ls = tcpSocket();
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 1) != 0 ||
      ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ::_exit(1);
  tellPort(portFd, ntohs(a.sin_port));
  std::vector<uint8_t> buf(std::max(in, out), 0x5A);
  for (;;) {
    int fd = acceptClient(ls);
    while (readFull(fd, buf.data(), in) && writeFull(fd, buf.data(), out)) {
    }
    ::close(fd);
  }
}

// The raw echo's server, answering our client: it reads each request frame whole and sends
// back the bytes of a ready answer frame with the request's serial put in, and does nothing
// else. With it, our round trip differs from the raw echo's only on the client's side.
void serveReadyAnswers(int portFd, size_t in, std::vector<uint8_t> answer) {
  int ls = tcpSocket();
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 1) != 0 ||
      ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ::_exit(1);
  tellPort(portFd, ntohs(a.sin_port));
  std::vector<uint8_t> open;
  net::appendServiceFrame(open, net::FrameKind::Open, 0);
  std::vector<uint8_t> buf(in);
  for (;;) {
    int fd = acceptClient(ls);
    bool up = writeFull(fd, open.data(), open.size());
    while (up && readFull(fd, buf.data(), in)) {
      // The serial is at bytes 9 to 12, little-endian; the answer carries it negated.
      uint32_t serial = 0;
      for (int i = 0; i < 4; ++i) serial |= static_cast<uint32_t>(buf[9 + i]) << (8 * i);
      const uint32_t answerSerial = 0u - serial;
      for (int i = 0; i < 4; ++i) answer[9 + i] = static_cast<uint8_t>(answerSerial >> (8 * i));
      up = writeFull(fd, answer.data(), answer.size());
    }
    ::close(fd);
  }
}

class RawEchoClient {
 public:
  RawEchoClient(int port, size_t in, size_t out) : in_(in, 0x41), out_(out) {
    fd_ = tcpSocket();
    sockaddr_in a = loopback(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  }
  ~RawEchoClient() { ::close(fd_); }
  bool roundTrips(int n) {
    for (int i = 0; i < n; ++i)
      if (!writeFull(fd_, in_.data(), in_.size()) || !readFull(fd_, out_.data(), out_.size()))
        return false;
    return true;
  }

 private:
  int fd_ = -1;
  std::vector<uint8_t> in_, out_;
};

// The same reference with both ends on this thread: non-blocking sockets, each end moving
// what it can in turn. Nothing waits for another process to be woken, so this shows the
// bare cost of the system calls that any round trip makes.
class RawEchoPair {
 public:
  RawEchoPair(size_t in, size_t out) : in_(in, 0x41), out_(out, 0x5A), buf_(std::max(in, out)) {
    int ls = tcpSocket();
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ls, 1) != 0 ||
        ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    client_ = tcpSocket();
    if (::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    server_ = ::accept(ls, nullptr, nullptr);
    int one = 1;
    ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::close(ls);
  }
  ~RawEchoPair() {
    ::close(client_);
    ::close(server_);
  }
  bool roundTrips(int n) {
    for (int i = 0; i < n; ++i)
      if (!roundTrip()) return false;
    return true;
  }

 private:
  bool roundTrip() {
    size_t sent = 0, got = 0, answered = 0, back = 0;
    const auto step = [](ssize_t r, size_t& n) {
      if (r > 0) n += static_cast<size_t>(r);
      return r > 0 || errno == EAGAIN;
    };
    for (int spins = 0; back < out_.size(); ++spins) {
      if (spins > 10'000'000) return false;
      if (sent < in_.size() &&
          !step(::send(client_, in_.data() + sent, in_.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL), sent))
        return false;
      if (got < in_.size()) {
        if (!step(::recv(server_, buf_.data() + got, in_.size() - got, MSG_DONTWAIT), got)) return false;
        if (got < in_.size()) continue;
      }
      if (answered < out_.size() &&
          !step(::send(server_, out_.data() + answered, out_.size() - answered,
                       MSG_DONTWAIT | MSG_NOSIGNAL),
                answered))
        return false;
      if (!step(::recv(client_, buf_.data(), out_.size() - back, MSG_DONTWAIT), back)) return false;
    }
    return true;
  }

  std::vector<uint8_t> in_, out_, buf_;
  int client_ = -1, server_ = -1;
};

// ---- our side ----

// The client side as the app has it: the network module, its dispatch task, the frame pump.
// The server is a stand-in polled on this thread (`tls` as asked) or, given `remotePort`, a
// server of another process.
class Stack {
 public:
  explicit Stack(bool tls, int remotePort = 0) {
    setLogSink([](std::string_view) {});
    resetHost();
    loadCatalogue();
    int port = remotePort;
    if (remotePort == 0) {
      devserver::LoginServerOptions o;
      o.recordFrames = false;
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
      answerAsks(*server_);
      host().loop.addCompletionSource("login-server", [this] { server_->poll(); });
      port = tls ? server_->tlsPort() : server_->port();
    }
    mainLoopCallback(gUpdate);
    gNet_Load();
    client_ = NewUvClient(0);
    client_->SetEncryptEnabled(tls);
    env().set<NetClient>("gNet", client_);
    client_->AddAddress("127.0.0.1", NetPort::number(port));
    client_->Dial();
    if (!frameUntil([this] { return client_->IsOpened(0); })) std::abort();
  }
  ~Stack() {
    gCoros_Reset();
    gNet_Reset();
    client_.reset();
    server_.reset();
    resetHost();
    resetTypeRegistry();
    netSettings() = NetSettings{};
    setLogSink({});
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // `n` requests from one pooled task, each sent when the answer to the one before has come
  // back to it, as a task of the app sends them: true when every answer came.
  bool roundTrips(int n, const std::string& account) {
    int answered = 0;
    bool failed = false;
    go([&]() -> Task<> {
      for (int i = 0; i < n && !failed; ++i) {
        if (co_await gNet_SendRequest(makeAsk(account)))
          ++answered;
        else
          failed = true;
      }
    });
    return frameUntil([&] { return answered == n || failed; }) && !failed;
  }
  // Runs frames as the app would, but unpaced: between frames the thread waits for I/O.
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
  std::shared_ptr<UvClient> client_;
};

// ---- ours against the raw echo ----

// `roundTrips(n)` makes n round trips and says whether all came back.
double microsecondsPer(int count, const std::function<bool(int)>& roundTrips) {
  const auto start = lkbench::Clock::now();
  if (!roundTrips(count)) {
    std::fprintf(stderr, "bench_network: a round trip failed\n");
    std::exit(1);
  }
  return lkbench::SecondsSince(start) * 1e6 / count;
}

struct PayloadSize {
  const char* name;
  size_t payload;
  int roundTrips;  // per repetition
};
const PayloadSize kSizes[] = {{"32 B", 32, 2000}, {"1 KiB", 1024, 2000}, {"64 KiB", 65536, 400}};

std::string show(const lkbench::Spread& s, const char* format) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, s.median, s.low, s.high);
  return buf;
}

void printHeading(const char* title) {
  std::printf("\n%s\n  %-7s %-13s %-22s %-22s %s\n", title, "payload", "bytes out/in", "ours us",
              "raw echo us", "raw / ours (goal >= 0.67)");
}

// The gathered lines, printed after the tables.
struct RatioLine {
  std::string what;
  lkbench::Spread spread;
};

// Times ours and the reference in turn (the order swapping every repetition), prints one row
// of the table and keeps the ratio for the gathered lines.
void compareRow(const char* setup, const PayloadSize& s, std::pair<size_t, size_t> bytes,
                int reps, const std::function<bool(int)>& ours,
                const std::function<bool(int)>& raw, std::vector<RatioLine>& lines) {
  microsecondsPer(s.roundTrips / 4, ours);  // warm-up, not counted
  microsecondsPer(s.roundTrips / 4, raw);
  std::vector<double> o, r, ratio;
  for (int i = 0; i < reps; ++i) {
    if (i % 2 == 0) {
      o.push_back(microsecondsPer(s.roundTrips, ours));
      r.push_back(microsecondsPer(s.roundTrips, raw));
    } else {
      r.push_back(microsecondsPer(s.roundTrips, raw));
      o.push_back(microsecondsPer(s.roundTrips, ours));
    }
    ratio.push_back(r.back() / o.back());
  }
  char sz[32];
  std::snprintf(sz, sizeof sz, "%zu/%zu", bytes.first, bytes.second);
  const lkbench::Spread ratios = lkbench::SpreadOf(ratio);
  std::printf("  %-7s %-13s %-22s %-22s %s\n", s.name, sz,
              show(lkbench::SpreadOf(o), "%.1f (%.1f-%.1f)").c_str(),
              show(lkbench::SpreadOf(r), "%.1f (%.1f-%.1f)").c_str(),
              show(ratios, "%.2fx (%.2f-%.2f)").c_str());
  std::fflush(stdout);
  lines.push_back({std::string("round trip ") + s.name + ", " + setup, ratios});
}

void compareWithRawEcho(int reps) {
  // The request and answer frames of each size: the raw echo moves as many bytes.
  loadCatalogue();
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> frames;
  for (const PayloadSize& s : kSizes) {
    const std::string payload(s.payload, 'a');
    frames.emplace_back(frameOf(makeAsk(payload)), frameOf(makeAnswer(payload)));
  }
  const auto bytesOf = [&](size_t k) {
    return std::pair{frames[k].first.size(), frames[k].second.size()};
  };
  std::printf(
      "round trip on loopback: our request/answer (serialiser, frames, client, frame pump,\n"
      "dispatch to the waiting task) against a raw TCP echo client and server (blocking\n"
      "sockets) moving the same bytes, timed in turn; median of %d repetitions (lowest-highest)\n",
      reps);
  std::vector<RatioLine> lines;
  const auto row = [&](const char* setup, size_t k, Stack& ours, auto& raw) {
    const std::string payload(kSizes[k].payload, 'a');
    compareRow(setup, kSizes[k], bytesOf(k), reps,
               [&](int n) { return ours.roundTrips(n, payload); },
               [&](int n) { return raw.roundTrips(n); }, lines);
  };
  {
    // Every server is forked before this process opens a socket of its own, so no child
    // holds a copy of the client's descriptors.
    ChildServer login(serveLogin);
    std::vector<std::unique_ptr<ChildServer>> echoes, ready;
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto [in, out] = bytesOf(k);
      echoes.push_back(std::make_unique<ChildServer>(
          [in = in, out = out](int portFd) { serveRawEcho(portFd, in, out); }));
      ready.push_back(std::make_unique<ChildServer>(
          [&, in = in, k](int portFd) { serveReadyAnswers(portFd, in, frames[k].second); }));
    }
    printHeading("our client and the raw echo's server sending ready answers (the client's share)");
    for (size_t k = 0; k < std::size(kSizes); ++k) {
      Stack ours(false, ready[k]->port());
      RawEchoClient raw(echoes[k]->port(), bytesOf(k).first, bytesOf(k).second);
      row("client's share", k, ours, raw);
    }
    printHeading("our client and the login-server stand-in, each server in a process of its own");
    for (size_t k = 0; k < std::size(kSizes); ++k) {
      Stack ours(false, login.port());
      RawEchoClient raw(echoes[k]->port(), bytesOf(k).first, bytesOf(k).second);
      row("stand-in", k, ours, raw);
    }
  }
  printHeading("our client and the stand-in on this one thread (no process to wake: the CPU cost)");
  for (size_t k = 0; k < std::size(kSizes); ++k) {
    Stack ours(false);
    RawEchoPair raw(bytesOf(k).first, bytesOf(k).second);
    row("stand-in, one thread", k, ours, raw);
  }
  std::printf("\n");
  for (const RatioLine& l : lines)
    lkbench::PrintRatio(l.what, "raw TCP echo", l.spread, ">= 0.67: ours <= 1.5x its time");
}

// ---- figures of their own ----

// A round trip over TLS 1.3 against the stand-in on this thread, in microseconds.
void tlsRoundTrip(int reps) {
  Stack stack(true);
  std::vector<double> us;
  microsecondsPer(200, [&](int n) { return stack.roundTrips(n, "bench"); });
  for (int i = 0; i < reps; ++i)
    us.push_back(microsecondsPer(1000, [&](int n) { return stack.roundTrips(n, "bench"); }));
  lkbench::PrintFigure("round trip over TLS, one thread", lkbench::SpreadOf(us), "us", "none");
}

// One frame pump pass (client update twice, one dispatch step, the pool pass) while 100
// requests wait, in return mode (100 waiting tasks) or callback mode (100 time-out tasks).
// The server stays silent, so nothing is answered meanwhile.
void pumpWith100Pending(int reps, bool callbacks) {
  Stack stack(false);
  int finished = 0;
  for (int i = 0; i < 100; ++i) {
    if (callbacks) {
      gNet_SendRequest(
          makeAsk("silent"), [&](const MessagePtr&) { ++finished; }, 3'600'000);
    } else {
      go([&]() -> Task<> {
        co_await gNet_SendRequest(makeAsk("silent"), 3'600'000);
        ++finished;
      });
    }
  }
  gUpdate();
  if (gNetPendingCount() != 100) std::abort();
  std::vector<double> us;
  for (int i = 0; i < reps; ++i) {
    const double start = lkbench::ThreadSeconds();
    for (int k = 0; k < 20000; ++k) gUpdate();
    us.push_back((lkbench::ThreadSeconds() - start) * 1e6 / 20000);
  }
  if (finished != 0) std::abort();
  lkbench::PrintFigure(callbacks ? "frame pump, 100 callbacks pending" : "frame pump, 100 tasks waiting",
                       lkbench::SpreadOf(us), "us", "none");
}

}  // namespace
}  // namespace lk

int main(int argc, char** argv) {
  lk::ignoreBrokenPipe();
  const lkbench::Options o = lkbench::ParseOptions(argc, argv, {.reps = 9, .seconds = 0.05});
  lk::compareWithRawEcho(o.reps);
  std::printf("\n");
  lk::tlsRoundTrip(o.reps);
  lk::pumpWith100Pending(o.reps, false);
  lk::pumpWith100Pending(o.reps, true);
  return 0;
}
