#pragma once
// A reliable-UDP connection on ENet, as a ByteStream: every write is one reliable packet
// on channel 0, and the packets of the channel arrive in order, so their bytes form a
// stream and the framing above needs no change.
//
// A client stream owns an ENet host with one peer and is serviced by `poll()`. A server
// stream is one peer of a host that a listener owns; the listener hands it its events.
// ENet cannot pause one peer, so `setReading(false)` has no effect here.
#include <memory>
#include <string>
#include <vector>

#include "platform/net/ByteStream.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

struct pollfd;

namespace lk::net {

// ENet's process-wide start-up, done once on first use.
bool ensureEnetInitialized();

class EnetStream final : public ByteStream {
 public:
  // Starts connecting to `ip`:`port` (IPv4 only: ENet speaks IPv4).
  static std::unique_ptr<EnetStream> connect(const std::string& ip, int port, Handler* handler,
                                             std::string* error);
  // A peer that a listener's host accepted. The host stays the listener's.
  static std::unique_ptr<EnetStream> fromPeer(ENetPeer* peer, Handler* handler);

  ~EnetStream() override;
  bool write(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) override;
  void setReading(bool) override {}
  void close(CloseMode mode) override;
  size_t queuedBytes() const override;
  void poll() override;

  // For a listener: the events of this stream's peer.
  void deliver(const uint8_t* data, size_t n);
  void peerGone(const std::string& reason);

  void addWaitFds(std::vector<pollfd>& fds) const;

 private:
  EnetStream() = default;
  ENetHost* host_ = nullptr;  // owned only by client streams
  ENetPeer* peer_ = nullptr;
  Handler* handler_ = nullptr;
  bool connected_ = false;
};

}  // namespace lk::net
