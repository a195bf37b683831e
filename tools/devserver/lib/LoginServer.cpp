/*
 * Runs a framed-protocol server over plain TCP, TLS and ENet, driven by whoever calls poll() or
 * run(). Each accepted transport gets a ServerConnection whose link reports back by id to onUp(),
 * onFrame() and onDown(), which look the id up in conns_. Closing only marks a connection; sweep()
 * removes it at the end of the turn, when the I/O and timer callbacks have returned. Nothing here
 * is locked, so the server and its connections belong to one thread.
 */
#include "devserver/lib/LoginServer.h"

#include <enet/enet.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/net/EnetStream.h"
#include "platform/net/TcpStream.h"

namespace lk::devserver {

using net::ByteStream;
using net::Frame;
using net::FrameKind;

// ---- connection ----

std::vector<Frame> ServerConnection::receivedData() const {
  // Relies on received_, which is filled only while recordFrames is on. Echo traffic and control
  // frames are left out.
  std::vector<Frame> out;
  for (const auto& f : received_)
    if (f.kind == FrameKind::Data && f.service != net::kEchoServiceId) out.push_back(f);
  return out;
}

bool ServerConnection::sendFrame(const Frame& f) { return sendRaw(net::encodeFrame(f)); }

// False means the connection is closed or has no link, or that the link itself refused.
bool ServerConnection::sendData(uint32_t service, int32_t serial, std::span<const uint8_t> body) {
  if (closed_ || !link_) return false;
  return link_->sendDataFrame(service, serial, body);
}

bool ServerConnection::openService(uint32_t service) {
  std::vector<uint8_t> out;
  net::appendServiceFrame(out, FrameKind::Open, service);
  return sendRaw(out);
}

bool ServerConnection::closeService(uint32_t service) {
  std::vector<uint8_t> out;
  net::appendServiceFrame(out, FrameKind::Close, service);
  return sendRaw(out);
}

bool ServerConnection::sendRaw(std::span<const uint8_t> bytes) {
  if (closed_ || !link_) return false;
  return link_->sendBytes(bytes);
}

// The flag is set before the link closes, so a nested call returns at once and later sends are
// refused. The entry stays in conns_ until sweep().
void ServerConnection::disconnect(ByteStream::CloseMode mode) {
  if (closed_) return;
  closed_ = true;
  if (link_) link_->close(mode);
}

// ---- listeners ----

struct LoginServer::Listener final : net::UvHandle {
  uv_tcp_t tcp{};
  LoginServer* server = nullptr;
  ServerConnection::Transport transport = ServerConnection::Transport::Tcp;
};

LoginServer::LoginServer(LoginServerOptions options) : opt_(std::move(options)) {
  wait_ = IoWaitRegistration(
      [this](std::vector<pollfd>& fds, int& timeoutMs) { addWaitFds(fds, timeoutMs); });
}

LoginServer::~LoginServer() {
  for (auto& [id, c] : conns_)
    if (c->link_) c->link_->close(ByteStream::CloseMode::Abort);
  conns_.clear();
  // The loop still holds these handles until it is destroyed, and the accept callback checks this
  // pointer before using it.
  for (auto* l : listeners_) l->server = nullptr;
  if (enet_) {
    // Sends packets still queued, which destroying the host would drop.
    enet_host_flush(enet_);
    enet_host_destroy(enet_);
  }
  // loop_ closes the listeners and what is left of the connections.
}

// Keeps the latest 1000 lines; the 1001st pushes out the oldest.
void LoginServer::note(const std::string& line) {
  lines_.push_back(line);
  if (lines_.size() > 1000) lines_.erase(lines_.begin());
}

// The host must be a numeric IPv4 address, as no name lookup is done. With port 0 the system picks
// one, and *bound receives the actual number.
bool LoginServer::listenTcp(int port, ServerConnection::Transport t, int* bound,
                            std::string* error) {
  sockaddr_in addr{};
  if (uv_ip4_addr(opt_.host.c_str(), port, &addr) != 0) {
    if (error) *error = "bad listen address " + opt_.host;
    return false;
  }
  // Allocated by hand because libuv needs the handle's memory until its close callback has run.
  auto* l = new Listener();
  l->server = this;
  l->transport = t;
  uv_tcp_init(loop_.raw(), &l->tcp);
  l->tcp.data = l;
  int r = uv_tcp_bind(&l->tcp, reinterpret_cast<const sockaddr*>(&addr), 0);
  if (r == 0)
    r = uv_listen(reinterpret_cast<uv_stream_t*>(&l->tcp), 64, [](uv_stream_t* s, int status) {
      auto* self = static_cast<Listener*>(s->data);
      if (status == 0 && self->server) self->server->accept(self, self->transport);
    });
  if (r != 0) {
    if (error) *error = "listen on " + opt_.host + ":" + std::to_string(port) + ": " + uv_strerror(r);
    // Once initialised, a handle must go through uv_close, so the failed listener cannot simply be
    // deleted.
    net::UvHandle::closeAndDelete(reinterpret_cast<uv_handle_t*>(&l->tcp));
    return false;
  }
  sockaddr_storage got{};
  int len = sizeof got;
  uv_tcp_getsockname(&l->tcp, reinterpret_cast<sockaddr*>(&got), &len);
  *bound = ntohs(reinterpret_cast<sockaddr_in*>(&got)->sin_port);
  listeners_.push_back(l);
  return true;
}

// A negative port turns that transport off; 0 asks for a free one.
bool LoginServer::start(std::string* error) {
  if (opt_.port >= 0 && !listenTcp(opt_.port, ServerConnection::Transport::Tcp, &port_, error))
    return false;
  if (opt_.tlsPort >= 0) {
    // The context must exist before the port opens, because accept() builds each session from it.
    tls_ = net::TlsContext::makeServer(opt_.certFile, opt_.keyFile, error);
    if (!tls_) return false;
    if (!listenTcp(opt_.tlsPort, ServerConnection::Transport::Tls, &tlsPort_, error)) return false;
  }
  if (opt_.enetPort >= 0) {
    if (!net::ensureEnetInitialized()) {
      if (error) *error = "ENet could not start";
      return false;
    }
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, opt_.host.c_str());
    addr.port = static_cast<enet_uint16>(opt_.enetPort);
    // Up to 64 peers with one channel each; the two zeros leave bandwidth unlimited.
    enet_ = enet_host_create(&addr, 64, 1, 0, 0);
    if (!enet_) {
      if (error) *error = "ENet listen on port " + std::to_string(opt_.enetPort) + " failed";
      return false;
    }
    // ENet keeps the port in host byte order, so it needs no ntohs, unlike the TCP case.
    enetPort_ = enet_->address.port;
  }
  return true;
}

std::shared_ptr<ServerConnection> LoginServer::makeConnection(ServerConnection::Transport t) {
  auto c = std::make_shared<ServerConnection>();
  c->id_ = nextId_++;
  c->transport_ = t;
  const uint64_t id = c->id_;
  // The callbacks hold the id, not the shared pointer: the connection owns the link, so a pointer
  // back would keep both alive forever. An event for a connection already removed finds no entry
  // and is ignored.
  c->link_ = std::make_unique<net::FramedLink>(
      opt_.maxFrameLength,
      net::FramedLink::Events{[this, id] { onUp(id); },
                              [this, id](Frame&& f) { onFrame(id, std::move(f)); },
                              [this, id](const std::string& r) { onDown(id, r); }});
  conns_[id] = c;
  ++accepted_;
  return c;
}

void LoginServer::accept(Listener* l, ServerConnection::Transport t) {
  // The connection comes first because the stream needs its link's handler at creation. If the
  // accept fails, the entry is taken out again.
  auto c = makeConnection(t);
  auto stream =
      net::TcpStream::accept(reinterpret_cast<uv_stream_t*>(&l->tcp), c->link_->streamHandler());
  if (!stream) {
    conns_.erase(c->id_);
    return;
  }
  std::unique_ptr<net::TlsSession> tls;
  if (t == ServerConnection::Transport::Tls) tls = std::make_unique<net::TlsSession>(tls_, "");
  c->link_->attach(std::move(stream), std::move(tls), true);
}

void LoginServer::onUp(uint64_t id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  // This copy keeps the connection alive while the user's callback runs.
  auto c = it->second;
  // Runs before service 0 is opened, so the callback can send something ahead of it. If it
  // disconnects instead, the open is refused by the closed flag.
  if (onConnect_) onConnect_(*c);
  switch (opt_.openZero) {
    case LoginServerOptions::OpenZero::AtOnce:
      c->openService(0);
      break;
    case LoginServerOptions::OpenZero::AfterDelay: {
      // The pending timer does not prolong the connection's life; if it is gone by then, nothing
      // is sent.
      std::weak_ptr<ServerConnection> weak = c;
      after(opt_.openDelayMs, [weak] {
        if (auto conn = weak.lock()) conn->openService(0);
      });
      break;
    }
    case LoginServerOptions::OpenZero::Never:
      break;
  }
}

void LoginServer::onFrame(uint64_t id, Frame&& f) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  auto c = it->second;
  // Recorded before handling, so pings appear here even when they go unanswered.
  if (opt_.recordFrames) c->received_.push_back(f);
  switch (f.kind) {
    case FrameKind::Ping: {
      if (!opt_.answerPings) break;
      Frame pong;
      pong.kind = FrameKind::Pong;
      // The token goes back unchanged, so the client can match the pong to its ping.
      pong.token = f.token;
      c->sendFrame(pong);
      break;
    }
    case FrameKind::Data:
      // Echo frames return as they came and do not reach onData_.
      if (f.service == net::kEchoServiceId)
        c->sendFrame(f);
      else if (onData_)
        onData_(*c, f);
      break;
    default:
      break;
  }
}

void LoginServer::onDown(uint64_t id, const std::string& reason) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  note("connection " + std::to_string(id) + " closed: " + reason);
  // Only marked, since this runs inside one of the link's own callbacks; erasing the entry here
  // could destroy the link while it is still executing.
  it->second->closed_ = true;
}

// Runs once, on the first turn at or after the due time, so it can be late but not early.
void LoginServer::after(int ms, std::function<void()> fn) {
  timers_.push_back({NowSteadyEpochMS() + ms, timerSeq_++, std::move(fn)});
}

void LoginServer::runTimers() {
  // Collect what is due first, so a timer may add timers; ties go by insertion order.
  const int64_t now = NowSteadyEpochMS();
  // Due timers leave timers_ before any runs. One added by a callback with 0 ms therefore waits
  // for the next turn.
  std::vector<Timer> due;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (auto& t : due) t.fn();
}

void LoginServer::pollEnet() {
  if (!enet_) return;
  ENetEvent ev;
  // A timeout of 0 means this drains what is ready without blocking.
  while (enet_host_service(enet_, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        auto c = makeConnection(ServerConnection::Transport::Enet);
        auto stream = net::EnetStream::fromPeer(ev.peer, c->link_->streamHandler());
        c->link_->attach(std::move(stream), nullptr, true);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE:
        if (auto* s = static_cast<net::EnetStream*>(ev.peer->data))
          s->deliver(ev.packet->data, ev.packet->dataLength);
        // The receiver owns the packet of a receive event, so it is freed whether or not a stream
        // took the data.
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (auto* s = static_cast<net::EnetStream*>(ev.peer->data)) s->peerGone("closed by the peer");
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
  enet_host_flush(enet_);
}

// A caller still holding the shared pointer keeps a valid object, but its sends now return false.
void LoginServer::sweep() {
  for (auto it = conns_.begin(); it != conns_.end();) {
    if (it->second->closed_) {
      it->second->link_->close(ByteStream::CloseMode::Graceful);
      it = conns_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoginServer::poll() {
  loop_.poll();
  pollEnet();
  runTimers();
  // Timers may have queued packets after pollEnet() flushed, and these would otherwise wait for
  // the next turn.
  if (enet_) enet_host_flush(enet_);
  sweep();
}

void LoginServer::run() {
  while (!stopping_) {
    // The cap of 50 ms bounds how long a change of stopping_ can go unnoticed. Timers only shorten
    // it: due in 70 and 20 ms gives 50, then 20, and an overdue one gives 0.
    int timeout = 50;
    for (const auto& t : timers_)
      timeout = static_cast<int>(std::clamp<int64_t>(t.due - NowSteadyEpochMS(), 0, timeout));
    // The ENet socket is not part of the libuv loop, so both are waited on together here before
    // poll() handles whatever is ready.
    if (enet_ || listeners_.empty()) {
      std::vector<pollfd> fds;
      addWaitFds(fds, timeout);
      ::poll(fds.data(), fds.size(), timeout);
      poll();
    } else {
      // TCP alone: the loop's own wait serves, so a request costs no extra system call.
      loop_.runOnce(timeout);
      runTimers();
      sweep();
    }
  }
}

void LoginServer::addWaitFds(std::vector<pollfd>& fds, int& timeoutMs) {
  loop_.addWaitFds(fds, timeoutMs);
  if (enet_) fds.push_back(pollfd{static_cast<int>(enet_->socket), POLLIN, 0});
}

// Leaves out connections that are marked closed but not yet swept.
std::vector<std::shared_ptr<ServerConnection>> LoginServer::connections() const {
  std::vector<std::shared_ptr<ServerConnection>> out;
  for (const auto& [id, c] : conns_)
    if (!c->closed_) out.push_back(c);
  return out;
}

// Null when no connection is open.
std::shared_ptr<ServerConnection> LoginServer::latest() const {
  auto all = connections();
  return all.empty() ? nullptr : all.back();
}

}  // namespace lk::devserver
