#pragma once
// The native network client on libuv (TCP), ENet (reliable UDP) and OpenSSL (TLS 1.3).
//
// Modes: 0 dials TCP; 1 dials ENet; 2 (the app's) dials TCP and, for an address where TCP
// fails, ENet to the same address and port, so a network that blocks one still gets
// through on the other. Whatever the transport, the connection is one byte stream carrying
// the frames of docs/network.md, encrypted end to end with TLS when encryption is on.
//
// States of the connection, as `Busy` and `Alive` show them:
//   Idle --Dial--> Dialing (Busy) --up--> Connected (Alive) --close/loss--> Idle
//   Dialing --every address failed or Cancel--> Idle
// A lookup (`Resolve`) runs beside that and keeps `Busy` true until it ends.
//
// Every time limit (lookup, dial attempt, ping, silence) is measured on the steady clock
// (`NowSteadyEpochMS`) when `Update` runs, so tests on a virtual clock see exact limits.
// Silence is the time since any byte arrived (a slow large frame is not silence), and it is
// not counted while the client itself holds reading back (below).
//
// Packages from the server are held until taken (`TryGetPackage`). When too many are held,
// the client stops reading (TCP pushes back on the server) until half of them are taken; a
// transport that cannot pause (ENet) is closed, with a log line, once the bytes it sent
// meanwhile pass the byte bound, rather than held without end.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/IoWait.h"
#include "platform/net/FramedLink.h"
#include "platform/net/NameResolver.h"
#include "platform/net/NetClient.h"
#include "platform/net/UvLoop.h"

namespace lk {

class UvClient final : public NetClient {
 public:
  enum class Mode { Tcp = 0, Enet = 1, TcpThenEnet = 2 };

  explicit UvClient(Mode mode);
  ~UvClient() override;
  UvClient(const UvClient&) = delete;
  UvClient& operator=(const UvClient&) = delete;

  void Update() override;
  int Resolve(const std::string& host, int ms) override;
  bool Busy() const override { return resolving_ || dialing_; }
  std::vector<std::string> GetIPList() const override { return ipList_; }
  void ClearAddresses() override { dialList_.clear(); }
  bool AddAddress(const std::string& ip, const NetPort& port) override;
  void Cancel() override;
  void Disconnect() override;
  bool HasSetEncryptEnabled() const override { return true; }
  void SetEncryptEnabled(bool on) override { encrypt_ = on; }
  int Dial() override;
  bool Alive() const override { return connected_; }
  bool IsOpened(uint32_t serviceId) const override;
  int SendTo(uint32_t serviceId, int32_t serial, std::span<const uint8_t> body) override;
  std::optional<NetPackage> TryGetPackage() override;
  void SetCppServiceId(uint32_t serviceId) override { cppService_ = serviceId; }

  // The native side's own packages (those of the service given to SetCppServiceId).
  std::optional<NetPackage> TryGetCppPackage();
  // Replaces the name resolver (tests answer lookups themselves).
  void setResolver(std::unique_ptr<net::NameResolver> resolver);
  Mode mode() const { return mode_; }
  bool encryptEnabled() const { return encrypt_; }
  // True when the connection is up and runs over TLS.
  bool encrypted() const { return connected_ && link_ && link_->encrypted(); }
  size_t heldPackages() const { return packages_.size() + cppPackages_.size(); }
  // Where the client's own lines go (dial failures, lost connections, bad frames); the
  // package points it at its log. Without one they go to the standard error stream.
  void setLogger(std::function<void(const std::string&)> logger) { logger_ = std::move(logger); }

 private:
  struct Address {
    std::string ip;
    uint16_t port;
  };

  void startAttempt();
  void nextAttempt(const std::string& why);
  void dialEnded();
  void onUp();
  void onFrame(net::Frame&& f);
  void onDown(const std::string& reason);
  void handleDown();
  void checkTimers();
  void dropLink();
  void clearHeld();
  void hold(NetPackage&& p, bool cpp);
  void released();
  std::string verifyName(const std::string& ip) const;
  void addWaitFds(std::vector<pollfd>& fds, int& timeoutMs);
  void sendControl(const std::vector<uint8_t>& bytes);
  void note(const std::string& line);

  Mode mode_;
  std::function<void(const std::string&)> logger_;
  net::UvLoop loop_;
  std::unique_ptr<net::NameResolver> resolver_;
  IoWaitRegistration wait_;

  bool resolving_ = false;
  int64_t resolveDeadline_ = 0;
  std::string resolveHost_;
  std::vector<std::string> ipList_;
  std::string lookedUpHost_;
  std::vector<std::string> lookedUpIps_;

  std::vector<Address> dialList_;
  bool encrypt_ = false;
  std::shared_ptr<net::TlsContext> tls_;

  bool dialing_ = false;
  size_t dialIndex_ = 0;
  int dialStep_ = 0;  // mode 2: 0 for TCP, 1 for ENet
  int64_t attemptDeadline_ = 0;

  std::unique_ptr<net::FramedLink> link_;
  std::vector<std::unique_ptr<net::FramedLink>> graveyard_;
  bool linkDown_ = false;
  std::string downReason_;

  bool connected_ = false;
  std::set<uint32_t> opened_;
  std::deque<NetPackage> packages_;
  std::deque<NetPackage> cppPackages_;
  size_t heldBytes_ = 0;
  bool readingPaused_ = false;
  std::optional<uint32_t> cppService_;

  int64_t lastReceivedMs_ = 0;
  int64_t lastPingMs_ = 0;
  uint64_t pingToken_ = 0;
};

// The native part's factory: mode 0 TCP, 1 reliable UDP, 2 both; nothing for another mode.
std::shared_ptr<UvClient> NewUvClient(int mode);

}  // namespace lk
