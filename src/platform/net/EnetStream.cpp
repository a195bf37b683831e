/*
 * Maps ENet events to stream events for two kinds of stream, told apart by `host_`. One made by
 * `connect` holds its own host, which `poll` drains; one made by `fromPeer` has a null `host_`, so
 * `poll` does nothing and its events come in through `deliver` and `peerGone`. A null `handler_`
 * marks a stream that is over: `write`, `deliver` and `poll` check it, and each way of ending
 * clears it before a closing event goes out.
 */
#include "platform/net/EnetStream.h"

#include <enet/enet.h>
#include <poll.h>

#include <cstring>

namespace lk::net {

bool ensureEnetInitialized() {
  // A failed start is remembered too, so later calls do not try again.
  static const bool ok = [] {
    if (enet_initialize() != 0) return false;
    std::atexit(enet_deinitialize);
    return true;
  }();
  return ok;
}

std::unique_ptr<EnetStream> EnetStream::connect(const std::string& ip, int port, Handler* handler,
                                                std::string* error) {
  if (!ensureEnetInitialized()) {
    if (error) *error = "ENet could not start";
    return nullptr;
  }
  ENetAddress addr{};
  if (ip.find(':') != std::string::npos || enet_address_set_host_ip(&addr, ip.c_str()) != 0) {
    if (error) *error = "not an IPv4 address: " + ip;
    return nullptr;
  }
  addr.port = static_cast<enet_uint16>(port);
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  if (!host) {
    if (error) *error = "ENet host could not be made";
    return nullptr;
  }
  ENetPeer* peer = enet_host_connect(host, &addr, 1, 0);
  if (!peer) {
    enet_host_destroy(host);
    if (error) *error = "ENet connect could not start";
    return nullptr;
  }
  auto s = std::unique_ptr<EnetStream>(new EnetStream());
  s->host_ = host;
  s->peer_ = peer;
  s->handler_ = handler;
  // Sends the connect request now instead of at the first `poll`; `connected_` stays false, and
  // `write` refuses, until the CONNECT event.
  enet_host_flush(host);
  return s;
}

std::unique_ptr<EnetStream> EnetStream::fromPeer(ENetPeer* peer, Handler* handler) {
  auto s = std::unique_ptr<EnetStream>(new EnetStream());
  s->peer_ = peer;
  s->handler_ = handler;
  s->connected_ = true;
  peer->data = s.get();
  return s;
}

EnetStream::~EnetStream() { close(CloseMode::Abort); }

bool EnetStream::write(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (!peer_ || !connected_ || !handler_) return false;
  ENetPacket* p = enet_packet_create(nullptr, a.size() + b.size(), ENET_PACKET_FLAG_RELIABLE);
  if (!p) return false;
  if (!a.empty()) std::memcpy(p->data, a.data(), a.size());
  if (!b.empty()) std::memcpy(p->data + a.size(), b.data(), b.size());
  if (enet_peer_send(peer_, 0, p) != 0) {
    // ENet takes over the packet only when the send succeeds, so a refused one is still ours to
    // free.
    enet_packet_destroy(p);
    return false;
  }
  if (host_) enet_host_flush(host_);
  return true;
}

size_t EnetStream::queuedBytes() const { return 0; }

void EnetStream::close(CloseMode mode) {
  handler_ = nullptr;
  if (peer_) {
    peer_->data = nullptr;
    // A delayed disconnect needs a host that goes on being serviced; a client stream's host is
    // destroyed just below, so this branch is for a listener's peers.
    if (connected_ && mode == CloseMode::Graceful && !host_)
      enet_peer_disconnect_later(peer_, 0);
    else if (connected_)
      enet_peer_disconnect_now(peer_, 0);
    else
      enet_peer_reset(peer_);
    peer_ = nullptr;
  }
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
  }
  connected_ = false;
}

void EnetStream::deliver(const uint8_t* data, size_t n) {
  if (handler_) handler_->onStreamData(std::span<const uint8_t>(data, n));
}

void EnetStream::peerGone(const std::string& reason) {
  connected_ = false;
  if (peer_) peer_->data = nullptr;
  peer_ = nullptr;
  // The handler is taken aside and the members cleared first, so a `close` or `write` from inside
  // the callback finds a finished stream.
  auto* h = handler_;
  handler_ = nullptr;
  if (h) h->onStreamClosed(reason);
}

void EnetStream::poll() {
  if (!host_) return;
  ENetEvent ev;
  // Both members are checked again each round because a handler may call `close`, which destroys
  // the host. The zero time-out keeps the call from waiting.
  while (host_ && handler_ && enet_host_service(host_, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        connected_ = true;
        if (handler_) handler_->onStreamConnected();
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        deliver(ev.packet->data, ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        // ENet resets the peer itself after this event.
        connected_ = false;
        peer_ = nullptr;
        {
          auto* h = handler_;
          handler_ = nullptr;
          if (h) h->onStreamClosed(ev.data ? "refused by the peer" : "closed by the peer");
        }
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }
}

void EnetStream::addWaitFds(std::vector<pollfd>& fds) const {
  if (host_) fds.push_back(pollfd{static_cast<int>(host_->socket), POLLIN, 0});
}

}  // namespace lk::net
