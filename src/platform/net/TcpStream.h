#pragma once
// A TCP connection on a libuv loop, as a ByteStream.
#include <uv.h>

#include <memory>
#include <string>

#include "platform/net/ByteStream.h"

namespace lk::net {

class TcpStream final : public ByteStream {
 public:
  // Starts connecting to `ip`:`port` (IPv4 or IPv6 address text). Nothing, with `error`
  // set, when the address does not parse or the socket cannot be made.
  static std::unique_ptr<TcpStream> connect(uv_loop_t* loop, const std::string& ip, int port,
                                            Handler* handler, std::string* error);
  // Accepts the next connection waiting on `server`; already connected, already reading.
  static std::unique_ptr<TcpStream> accept(uv_stream_t* server, Handler* handler);

  ~TcpStream() override;
  bool write(std::span<const uint8_t> a, std::span<const uint8_t> b = {}) override;
  void setReading(bool on) override;
  void close(CloseMode mode) override;
  size_t queuedBytes() const override;

  // A write queue above this refuses further writes: a peer that stops reading must not
  // make us hold its bytes without bound.
  static constexpr size_t kMaxQueuedBytes = 32u * 1024 * 1024;

 private:
  struct Uv;
  explicit TcpStream(Uv* uv) : uv_(uv) {}
  Uv* uv_;
};

}  // namespace lk::net
