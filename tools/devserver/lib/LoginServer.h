#pragma once
// The login server stand-in: speaks the client's framing on loopback, plain and with TLS,
// and over reliable UDP, and does what a test or the dev server scripts it to do.
//
// It runs on the caller's thread: `poll()` does whatever I/O is ready without blocking
// (tests call it between frames, through the host loop's completion sources), `run()`
// loops until `stop()` (the dev server). Scripted delays are measured on the steady clock
// (`NowSteadyEpochMS`), so on a virtual clock they are exact in frames.
//
// When a connection is up (after the TLS handshake on the encrypted port) the server opens
// service 0 on it, at once, after `openDelayMs`, or never, as configured. Every frame it
// receives is recorded on its connection, for tests that check the bytes. Echoes (service
// 0xFFFFFFFF) go straight back; pings are answered; data frames go to the handler.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/IoWait.h"
#include "platform/net/FrameCodec.h"
#include "platform/net/FramedLink.h"
#include "platform/net/UvLoop.h"

typedef struct _ENetHost ENetHost;

namespace lk::devserver {

struct LoginServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;        // plain TCP; 0 picks a free port, -1 none
  int tlsPort = -1;    // TLS; 0 picks a free port, -1 none
  int enetPort = -1;   // reliable UDP; 0 picks a free port, -1 none
  std::string certFile, keyFile;  // PEM, for the TLS port
  enum class OpenZero { AtOnce, AfterDelay, Never } openZero = OpenZero::AtOnce;
  int openDelayMs = 0;
  bool answerPings = true;  // false plays a server that has stopped answering
  bool recordFrames = true;  // false keeps no copy of what comes in (long runs, benchmarks)
  uint32_t maxFrameLength = net::kDefaultMaxFrameLength;
};

class LoginServer;

// One client connection. Held by the server; handlers keep a weak reference across delays.
class ServerConnection {
 public:
  enum class Transport { Tcp, Tls, Enet };

  uint64_t id() const { return id_; }
  Transport transport() const { return transport_; }
  bool up() const { return link_ && link_->state() == net::FramedLink::State::Up; }
  // Every frame received, in order (echoes and pings included), unless `recordFrames` is off.
  const std::vector<net::Frame>& received() const { return received_; }
  std::vector<net::Frame> receivedData() const;

  bool sendFrame(const net::Frame& f);
  bool sendData(uint32_t service, int32_t serial, std::span<const uint8_t> body);
  bool openService(uint32_t service);
  bool closeService(uint32_t service);
  // Bytes as they are: half frames, oversized lengths, garbage.
  bool sendRaw(std::span<const uint8_t> bytes);
  // Closes the connection; Graceful lets what was sent reach the client first.
  void disconnect(net::ByteStream::CloseMode mode = net::ByteStream::CloseMode::Graceful);

 private:
  friend class LoginServer;
  uint64_t id_ = 0;
  Transport transport_ = Transport::Tcp;
  std::unique_ptr<net::FramedLink> link_;
  std::vector<net::Frame> received_;
  bool closed_ = false;
};

class LoginServer {
 public:
  using DataHandler = std::function<void(ServerConnection& conn, const net::Frame& frame)>;
  using ConnHandler = std::function<void(ServerConnection& conn)>;

  explicit LoginServer(LoginServerOptions options);
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  // Binds the listeners; false with `error` when one cannot be had.
  bool start(std::string* error);
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  int enetPort() const { return enetPort_; }

  void poll();
  void run();
  void stop() { stopping_ = true; }

  // Data frames (not echoes) go here; without a handler the server stays silent.
  void setDataHandler(DataHandler h) { onData_ = std::move(h); }
  // Called when a connection is up, before service 0 is opened.
  void setConnectHandler(ConnHandler h) { onConnect_ = std::move(h); }
  // Runs `fn` in the first poll at or after `ms` milliseconds of the steady clock from now.
  void after(int ms, std::function<void()> fn);

  // Live connections, oldest first.
  std::vector<std::shared_ptr<ServerConnection>> connections() const;
  std::shared_ptr<ServerConnection> latest() const;
  size_t acceptedCount() const { return accepted_; }
  // Log lines of the server (bad frames, lost clients), for tests and the console.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  struct Listener;
  struct Timer {
    int64_t due;
    uint64_t seq;
    std::function<void()> fn;
  };
  void accept(Listener* l, ServerConnection::Transport t);
  std::shared_ptr<ServerConnection> makeConnection(ServerConnection::Transport t);
  void onUp(uint64_t id);
  void onFrame(uint64_t id, net::Frame&& f);
  void onDown(uint64_t id, const std::string& reason);
  void pollEnet();
  void runTimers();
  void sweep();
  bool listenTcp(int port, ServerConnection::Transport t, int* bound, std::string* error);
  void note(const std::string& line);
  void addWaitFds(std::vector<pollfd>& fds, int& timeoutMs);

  LoginServerOptions opt_;
  net::UvLoop loop_;
  IoWaitRegistration wait_;
  std::vector<Listener*> listeners_;  // owned by the loop once started
  std::shared_ptr<net::TlsContext> tls_;
  ENetHost* enet_ = nullptr;
  int port_ = -1, tlsPort_ = -1, enetPort_ = -1;
  std::map<uint64_t, std::shared_ptr<ServerConnection>> conns_;
  uint64_t nextId_ = 1;
  size_t accepted_ = 0;
  std::vector<Timer> timers_;
  uint64_t timerSeq_ = 0;
  DataHandler onData_;
  ConnHandler onConnect_;
  std::vector<std::string> lines_;
  std::atomic<bool> stopping_{false};
};

}  // namespace lk::devserver
