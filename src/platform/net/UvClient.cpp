/*
 * Runs one connection and one name lookup from a single pump: Dial and Resolve start the work, and
 * Update moves it on and enforces the time limits. A dial walks the address list, making a framed
 * link for an attempt, until one comes up or the list runs out. Link callbacks record what
 * happened or queue packages, and handleDown later decides between the next attempt and a lost
 * connection. A dropped link waits in the graveyard until Update clears it. Both package queues
 * share one set of bounds, which pauses reading when reached.
 */
#include "platform/net/UvClient.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/net/EnetStream.h"
#include "platform/net/NetSettings.h"
#include "platform/net/TcpStream.h"

namespace lk {

namespace {

// Both parsers give 0 on success, so text that neither accepts counts as a host name.
bool isIpLiteral(const std::string& s) {
  sockaddr_in6 a6{};
  sockaddr_in a4{};
  return uv_ip4_addr(s.c_str(), 0, &a4) == 0 || uv_ip6_addr(s.c_str(), 0, &a6) == 0;
}

}  // namespace

void UvClient::note(const std::string& line) {
  const std::string text = "UvClient: " + line;
  if (logger_)
    logger_(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::shared_ptr<UvClient> NewUvClient(int mode) {
  // A value outside 0 to 2 would match no mode, and startAttempt would then treat it as plain TCP.
  if (mode < 0 || mode > 2) return nullptr;
  return std::make_shared<UvClient>(static_cast<UvClient::Mode>(mode));
}

UvClient::UvClient(Mode mode) : mode_(mode) {
  resolver_ = net::makeUvResolver(loop_.raw());
  wait_ = IoWaitRegistration(
      [this](std::vector<pollfd>& fds, int& timeoutMs) { addWaitFds(fds, timeoutMs); });
}

UvClient::~UvClient() {
  // The resolver and the TCP streams were made on loop_, so they go here, while it still exists.
  resolver_.reset();
  if (link_) link_->close(net::ByteStream::CloseMode::Abort);
  link_.reset();
  graveyard_.clear();
  // loop_ closes whatever is left when it goes.
}

void UvClient::setResolver(std::unique_ptr<net::NameResolver> resolver) {
  if (resolver_) resolver_->cancel();
  // Without this, the abandoned lookup would keep Busy true until its deadline, and checkTimers
  // would then cancel the new resolver.
  resolving_ = false;
  resolver_ = std::move(resolver);
}

// ---- lookup ----

int UvClient::Resolve(const std::string& host, int ms) {
  if (resolving_) return kNetBusy;
  if (host.empty() || !resolver_) return kNetBadArgument;
  ipList_.clear();
  resolveHost_ = host;
  // A negative limit counts as 0: the lookup then times out at the first Update whose clock has
  // moved on.
  resolveDeadline_ = NowSteadyEpochMS() + std::max(ms, 0);
  // Set before the start, so that an answer given inside start() can clear it and have that stand.
  resolving_ = true;
  bool started = resolver_->start(host, [this](std::vector<std::string> ips) {
    resolving_ = false;
    ipList_ = ips;
    // This copy outlives ipList_, which the next Resolve or a timeout empties, so verifyName can
    // still match an address to the last answered lookup.
    lookedUpHost_ = resolveHost_;
    lookedUpIps_ = std::move(ips);
    if (ipList_.empty()) note("lookup of " + resolveHost_ + " found no address");
  });
  if (!started) {
    resolving_ = false;
    return kNetBadArgument;
  }
  return kNetOk;
}

// ---- dial list and dialling ----

bool UvClient::AddAddress(const std::string& ip, const NetPort& port) {
  auto p = port.toPort();
  if (!p || ip.empty()) {
    note("address " + ip + " with port " + port.toString() + " refused");
    return false;
  }
  dialList_.push_back({ip, *p});
  return true;
}

int UvClient::Dial() {
  if (dialing_) return kNetBusy;
  if (connected_) return kNetConnected;
  if (dialList_.empty()) return kNetBadArgument;
  // The context is made anew for each dial from the current settings. With encryption off it stays
  // null, and startAttempt attaches no TLS session.
  tls_.reset();
  if (encrypt_) {
    std::string err;
    tls_ = net::TlsContext::makeClient(netSettings().caBundle, &err);
    // Without a context the dial fails; it does not go on unencrypted.
    if (!tls_) {
      note(err);
      return kNetBadArgument;
    }
  }
  dropLink();
  // Packages held when a connection was lost can still be taken until this point.
  clearHeld();
  dialing_ = true;
  dialIndex_ = 0;
  dialStep_ = 0;
  startAttempt();
  if (!dialing_ && !connected_) return kNetBadArgument;  // no address could even be tried
  return kNetOk;
}

// Tries entries from the current index and step until a stream starts, then returns to wait for
// onUp, onDown or the deadline. In mode 2 with two addresses, index and step run (0,0), (0,1),
// (1,0), (1,1): TCP then ENet for the first, then the same for the second. Index 2 ends the dial.
void UvClient::startAttempt() {
  while (dialIndex_ < dialList_.size()) {
    const Address& a = dialList_[dialIndex_];
    const bool enet = mode_ == Mode::Enet || (mode_ == Mode::TcpThenEnet && dialStep_ == 1);
    // The link comes before the stream because connect() needs its handler.
    auto link = std::make_unique<net::FramedLink>(
        netSettings().maxFrameLength,
        net::FramedLink::Events{[this] { onUp(); },
                                [this](net::Frame&& f) { onFrame(std::move(f)); },
                                [this](const std::string& r) { onDown(r); }},
        netSettings().maxHeldBytes);
    std::string err;
    std::unique_ptr<net::ByteStream> stream;
    if (enet)
      stream = net::EnetStream::connect(a.ip, a.port, link->streamHandler(), &err);
    else
      stream = net::TcpStream::connect(loop_.raw(), a.ip, a.port, link->streamHandler(), &err);
    if (!stream) {
      note("dial " + a.ip + ":" + std::to_string(a.port) + (enet ? " (ENet)" : "") +
           " not started: " + err);
      if (mode_ == Mode::TcpThenEnet && dialStep_ == 0) {
        dialStep_ = 1;
      } else {
        ++dialIndex_;
        dialStep_ = 0;
      }
      continue;
    }
    std::unique_ptr<net::TlsSession> tls;
    if (tls_) tls = std::make_unique<net::TlsSession>(tls_, verifyName(a.ip));
    link->attach(std::move(stream), std::move(tls), false);
    link_ = std::move(link);
    linkDown_ = false;
    // Each attempt gets the full limit, so one address in mode 2 may take twice dialAttemptMs.
    attemptDeadline_ = NowSteadyEpochMS() + netSettings().dialAttemptMs;
    return;
  }
  dialEnded();
}

void UvClient::nextAttempt(const std::string& why) {
  const Address& a = dialList_[dialIndex_];
  const bool enet = mode_ == Mode::Enet || (mode_ == Mode::TcpThenEnet && dialStep_ == 1);
  // Logged before the index or step moves, so the line names the attempt that failed.
  note("dial " + a.ip + ":" + std::to_string(a.port) + (enet ? " (ENet)" : "") + " failed: " + why);
  dropLink();
  if (mode_ == Mode::TcpThenEnet && dialStep_ == 0) {
    dialStep_ = 1;
  } else {
    ++dialIndex_;
    dialStep_ = 0;
  }
  startAttempt();
}

void UvClient::dialEnded() {
  dialing_ = false;
  note("dial failed: no address answered");
}

std::string UvClient::verifyName(const std::string& ip) const {
  // A server reached through a looked-up name must prove that name; one given as a bare
  // address must prove the address.
  if (!lookedUpHost_.empty() && !isIpLiteral(lookedUpHost_) &&
      std::find(lookedUpIps_.begin(), lookedUpIps_.end(), ip) != lookedUpIps_.end())
    return lookedUpHost_;
  // Also the result when the address is not among the last lookup's answers.
  return ip;
}

void UvClient::Cancel() {
  // An established connection and a running lookup are both left alone.
  if (!dialing_) return;
  dialing_ = false;
  dropLink();
}

void UvClient::Disconnect() {
  dialing_ = false;
  if (link_ && connected_) link_->close(net::ByteStream::CloseMode::Graceful);
  dropLink();
  connected_ = false;
  opened_.clear();
  clearHeld();
}

// Closes the link but keeps the object, since the caller may have been reached from one of its
// callbacks. Update frees it when no callback is running.
void UvClient::dropLink() {
  if (link_) {
    link_->close(net::ByteStream::CloseMode::Abort);
    graveyard_.push_back(std::move(link_));
  }
  // A down report from the old link, even one made during the close, must not count against the
  // next.
  linkDown_ = false;
}

// ---- link events (called from inside the loop's callbacks) ----

void UvClient::onUp() {
  // Ignores a link that comes up after its dial was cancelled.
  if (!dialing_) return;
  dialing_ = false;
  connected_ = true;
  opened_.clear();
  lastReceivedMs_ = lastPingMs_ = NowSteadyEpochMS();
}

void UvClient::onDown(const std::string& reason) {
  // Handled after the loop returns: the link must not be dropped inside its own callback.
  linkDown_ = true;
  downReason_ = reason;
}

void UvClient::handleDown() {
  if (!linkDown_) return;
  linkDown_ = false;
  if (dialing_) {
    nextAttempt(downReason_);
    return;
  }
  // Held packages stay: they arrived before the loss and can still be taken.
  if (connected_) {
    note("connection lost: " + downReason_);
    connected_ = false;
    opened_.clear();
  }
  dropLink();
}

void UvClient::onFrame(net::Frame&& f) {
  if (!connected_) return;
  switch (f.kind) {
    case net::FrameKind::Data: {
      // With no service set this is false, and the package goes to the ordinary queue.
      const bool cpp = cppService_ && *cppService_ == f.service;
      hold(NetPackage{f.service, f.serial, std::move(f.body)}, cpp);
      break;
    }
    case net::FrameKind::Open:
      opened_.insert(f.service);
      break;
    case net::FrameKind::Close:
      opened_.erase(f.service);
      break;
    case net::FrameKind::Ping: {
      std::vector<uint8_t> pong;
      net::appendPingFrame(pong, net::FrameKind::Pong, f.token);
      sendControl(pong);
      break;
    }
    // Nothing to do: its bytes have already counted as arrival, which is what ends the silence.
    case net::FrameKind::Pong:
      break;
  }
}

void UvClient::hold(NetPackage&& p, bool cpp) {
  // Counted before the move, which takes the body out of p.
  heldBytes_ += p.body.size();
  (cpp ? cppPackages_ : packages_).push_back(std::move(p));
  const auto& s = netSettings();
  const size_t n = heldPackages();
  if (n >= s.maxHeldPackages || heldBytes_ >= s.maxHeldBytes) {
    if (!readingPaused_ && link_) {
      readingPaused_ = true;
      link_->setReading(false);
    }
  }
}

void UvClient::released() {
  if (!readingPaused_) return;
  const auto& s = netSettings();
  // Both counts must fall to half, so reading does not flip with each package. With a bound of
  // 1000 packages, reading stops at 1000 and resumes at 500, if the bytes allow it.
  if (heldPackages() <= s.maxHeldPackages / 2 && heldBytes_ <= s.maxHeldBytes / 2) {
    readingPaused_ = false;
    // The silence limit starts again from the moment we read again.
    lastReceivedMs_ = lastPingMs_ = NowSteadyEpochMS();
    if (link_ && connected_) link_->setReading(true);
  }
}

void UvClient::clearHeld() {
  packages_.clear();
  cppPackages_.clear();
  heldBytes_ = 0;
  readingPaused_ = false;
}

// ---- sending and taking ----

bool UvClient::IsOpened(uint32_t serviceId) const {
  // The echo service needs no Open frame.
  return connected_ && (serviceId == net::kEchoServiceId || opened_.count(serviceId) != 0);
}

int UvClient::SendTo(uint32_t serviceId, int32_t serial, std::span<const uint8_t> body) {
  if (!connected_ || !link_) return kNetNotAlive;
  if (!IsOpened(serviceId)) return kNetNotOpen;
  // The bound covers header and body together, so the largest body is maxFrameLength less
  // kDataHeaderLength.
  if (body.size() + net::kDataHeaderLength > netSettings().maxFrameLength) return kNetTooLarge;
  return link_->sendDataFrame(serviceId, serial, body) ? kNetOk : kNetWriteFailed;
}

void UvClient::sendControl(const std::vector<uint8_t>& bytes) {
  if (link_ && connected_) link_->sendBytes(bytes);
}

std::optional<NetPackage> UvClient::TryGetPackage() {
  if (packages_.empty()) return std::nullopt;
  NetPackage p = std::move(packages_.front());
  packages_.pop_front();
  // p now owns the body, so this subtracts exactly what hold() added. released() reads both counts
  // and must come after.
  heldBytes_ -= p.body.size();
  released();
  return p;
}

// Packages left here also count towards the shared bounds, so they can hold back reading for the
// ordinary queue.
std::optional<NetPackage> UvClient::TryGetCppPackage() {
  if (cppPackages_.empty()) return std::nullopt;
  NetPackage p = std::move(cppPackages_.front());
  cppPackages_.pop_front();
  heldBytes_ -= p.body.size();
  released();
  return p;
}

// ---- the pump ----

void UvClient::checkTimers() {
  const int64_t now = NowSteadyEpochMS();
  // The deadline itself is still in time: a limit of 100 ms set at 1000 expires at 1101, not 1100.
  if (resolving_ && now > resolveDeadline_) {
    resolver_->cancel();
    resolving_ = false;
    ipList_.clear();
    note("lookup of " + resolveHost_ + " timed out");
  }
  if (dialing_ && link_ && now > attemptDeadline_) {
    nextAttempt("no answer within " + std::to_string(netSettings().dialAttemptMs) + " ms");
  }
  if (connected_ && link_ && link_->takeArrived()) lastReceivedMs_ = now;
  // While our own back-pressure holds reading, the peer's silence says nothing about it (its
  // bytes wait in the socket), and a ping's answer could not be read: neither limit runs.
  if (connected_ && link_ && !readingPaused_) {
    const auto& s = netSettings();
    if (now - lastReceivedMs_ >= s.silentLimitMs) {
      // Only marks the link as down; the second handleDown in Update drops it in the same pass.
      onDown("nothing received for " + std::to_string(s.silentLimitMs) + " ms");
    } else if (now - lastReceivedMs_ >= s.pingAfterMs && now - lastPingMs_ >= s.pingAfterMs) {
      std::vector<uint8_t> ping;
      net::appendPingFrame(ping, net::FrameKind::Ping, ++pingToken_);
      sendControl(ping);
      lastPingMs_ = now;
    }
  }
}

void UvClient::Update() {
  graveyard_.clear();
  loop_.poll();
  if (link_) link_->poll();
  if (resolver_) resolver_->poll();
  // Runs before the timers, so a link that has already failed is not also timed out.
  handleDown();
  checkTimers();
  handleDown();
  graveyard_.clear();
}

void UvClient::addWaitFds(std::vector<pollfd>& fds, int& timeoutMs) {
  loop_.addWaitFds(fds, timeoutMs);
  if (link_)
    if (auto* e = dynamic_cast<net::EnetStream*>(link_->stream())) e->addWaitFds(fds);
  // Held packages and a pending loss wake no descriptor, so the caller must not sleep on them.
  if (!packages_.empty() || linkDown_) timeoutMs = 0;
}

}  // namespace lk
