#pragma once
// A reliable, ordered byte stream to one peer: a TCP connection, or the reliable channel
// of a reliable-UDP connection. The framing and TLS layers sit on top of it and do not
// care which.
//
// Contract:
// - Events go to the handler given at creation, from inside the owner's pump (never from
//   inside a call of the stream's own methods).
// - After `onStreamClosed` no further event comes.
// - The handler must not destroy the stream inside an event; it notes the fact and drops
//   the stream after the pump returns.
// - Destroying a stream closes it at once without events; `close(Graceful)` first lets the
//   bytes already written reach the peer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lk::net {

class ByteStream {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void onStreamConnected() = 0;
    virtual void onStreamData(std::span<const uint8_t> bytes) = 0;
    // A failed connect, the peer's close or an I/O error; `reason` is fit for a log line.
    virtual void onStreamClosed(const std::string& reason) = 0;
  };

  enum class CloseMode { Graceful, Abort };

  virtual ~ByteStream() = default;
  // Sends bytes to the peer, `a` then `b`, or queues what cannot go at once; the bytes are
  // sent or copied before this returns. False when the stream is closed or its queue is too
  // full.
  virtual bool write(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) = 0;
  // Stops or restarts delivering data (transports that cannot pause ignore it).
  virtual void setReading(bool on) = 0;
  // No event comes after this.
  virtual void close(CloseMode mode) = 0;
  // Bytes queued for the peer and not yet handed to the system.
  virtual size_t queuedBytes() const = 0;
  // Services the transport when it has no loop of its own to be driven by.
  virtual void poll() {}
};

}  // namespace lk::net
