#pragma once
// Frames over a byte stream, with TLS between them when asked for: the one connection type
// that the client and the test servers share.
//
// States: Connecting (transport or TLS handshake under way) -> Up -> Down. `up` fires once
// when frames may flow (after the handshake when encrypted); `down` fires once, for a failed
// connect, a failed handshake or verification, the peer's close, an I/O error or a frame
// that breaks the rules. Events come from inside the owner's pump; the owner must not
// destroy the link inside one (see ByteStream).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/ByteStream.h"
#include "platform/net/FrameCodec.h"
#include "platform/net/TlsSession.h"

namespace lk::net {

class FramedLink final : private ByteStream::Handler {
 public:
  struct Events {
    std::function<void()> up;
    std::function<void(Frame&& frame)> frame;
    std::function<void(const std::string& reason)> down;
  };
  enum class State { Connecting, Up, Down };

  // `maxPausedBytes`: how much a peer may send while reading is paused before it is cut off
  // (only reached on transports that cannot pause).
  FramedLink(uint32_t maxFrameLength, Events events, size_t maxPausedBytes = 32u << 20);
  ~FramedLink() override;
  FramedLink(const FramedLink&) = delete;
  FramedLink& operator=(const FramedLink&) = delete;

  // The handler the stream must be made with (the link is the stream's handler).
  ByteStream::Handler* streamHandler() { return this; }
  // Takes the stream. `tls` (may be empty) encrypts everything; `connected` says the
  // transport is up already (an accepted server connection).
  void attach(std::unique_ptr<ByteStream> stream, std::unique_ptr<TlsSession> tls, bool connected);

  // Sends one encoded frame (or any bytes, for tests that break the rules on purpose).
  bool sendBytes(std::span<const uint8_t> bytes);
  // Sends a data frame whose body is `body`, without first copying it behind its head.
  bool sendDataFrame(uint32_t service, int32_t serial, std::span<const uint8_t> body);
  // Pausing also stops frames from coming out of what was already read.
  void setReading(bool on);
  // Ends the link without a `down` event; Graceful flushes what was written first. Safe
  // inside the link's own events.
  void close(ByteStream::CloseMode mode);
  void poll();

  // True when bytes came from the peer since the last call: any byte, a frame's first or
  // its last, handshake records included. The owner's silence limit counts these.
  bool takeArrived() { return std::exchange(arrived_, false); }

  State state() const { return state_; }
  bool encrypted() const { return static_cast<bool>(tls_); }
  size_t queuedBytes() const { return stream_ ? stream_->queuedBytes() : 0; }
  ByteStream* stream() const { return stream_.get(); }

 private:
  void onStreamConnected() override;
  void onStreamData(std::span<const uint8_t> bytes) override;
  void onStreamClosed(const std::string& reason) override;
  void goUp();
  void goDown(const std::string& reason);
  void flushTls();
  void decode(std::span<const uint8_t> plain);
  bool sendParts(std::span<const uint8_t> a, std::span<const uint8_t> b);

  Events events_;
  FrameDecoder decoder_;
  std::unique_ptr<ByteStream> stream_;
  std::unique_ptr<TlsSession> tls_;
  State state_ = State::Connecting;
  size_t maxPausedBytes_;
  bool paused_ = false;
  bool silenced_ = false;  // closed by the owner: no more events
  bool streamClosed_ = false;
  bool arrived_ = false;
};

}  // namespace lk::net
