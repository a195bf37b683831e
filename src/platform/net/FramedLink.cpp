#include "platform/net/FramedLink.h"

namespace lk::net {

FramedLink::FramedLink(uint32_t maxFrameLength, Events events, size_t maxPausedBytes)
    : events_(std::move(events)), decoder_(maxFrameLength), maxPausedBytes_(maxPausedBytes) {}

FramedLink::~FramedLink() { close(ByteStream::CloseMode::Abort); }

void FramedLink::attach(std::unique_ptr<ByteStream> stream, std::unique_ptr<TlsSession> tls,
                        bool connected) {
  stream_ = std::move(stream);
  tls_ = std::move(tls);
  if (connected) onStreamConnected();
}

void FramedLink::onStreamConnected() {
  if (state_ != State::Connecting) return;
  if (!tls_) {
    goUp();
    return;
  }
  tls_->start();
  if (tls_->failed()) {
    goDown(tls_->error());
    return;
  }
  flushTls();
}

void FramedLink::onStreamData(std::span<const uint8_t> bytes) {
  if (state_ == State::Down) return;
  arrived_ = true;
  if (!tls_) {
    decode(bytes);
    return;
  }
  std::vector<uint8_t> plain;
  const bool wasDone = tls_->handshakeDone();
  if (!tls_->feedCiphertext(bytes, plain)) {
    flushTls();  // the alert that tells the peer why
    goDown(tls_->error());
    return;
  }
  flushTls();
  if (!wasDone && tls_->handshakeDone()) goUp();
  if (state_ == State::Up && !plain.empty()) decode(plain);
  if (state_ != State::Down && tls_->peerClosed()) goDown("closed by the peer");
}

void FramedLink::onStreamClosed(const std::string& reason) {
  if (state_ == State::Down) return;
  std::string why = reason;
  if (decoder_.midFrame()) why += " in the middle of a frame";
  goDown(why);
}

void FramedLink::goUp() {
  state_ = State::Up;
  if (events_.up && !silenced_) events_.up();
}

void FramedLink::goDown(const std::string& reason) {
  if (state_ == State::Down) return;
  state_ = State::Down;
  if (stream_) stream_->setReading(false);
  if (events_.down && !silenced_) events_.down(reason);
}

void FramedLink::decode(std::span<const uint8_t> plain) {
  // Whole frames are read straight from the bytes that came; the decoder keeps the rest.
  while (state_ == State::Up && !paused_) {
    auto f = decoder_.next(plain);
    if (!f) break;
    if (events_.frame && !silenced_) events_.frame(std::move(*f));
  }
  if (!plain.empty()) decoder_.feed(plain);
  if (decoder_.failed()) {
    if (state_ != State::Down) goDown("bad frame: " + decoder_.error());
    return;
  }
  // While paused, frames stay in the decoder. A transport that cannot pause keeps
  // delivering; past the bound the peer is cut off rather than held without end.
  if (paused_ && decoder_.buffered() > maxPausedBytes_ && state_ != State::Down)
    goDown("the peer sent more than is taken; closing");
}

void FramedLink::flushTls() {
  if (!tls_ || !stream_ || streamClosed_) return;
  std::vector<uint8_t> out;
  tls_->takeCiphertext(out);
  if (!out.empty()) stream_->write(out);
}

bool FramedLink::sendBytes(std::span<const uint8_t> bytes) { return sendParts(bytes, {}); }

bool FramedLink::sendDataFrame(uint32_t service, int32_t serial, std::span<const uint8_t> body) {
  uint8_t head[kDataFrameHead];
  encodeDataHead(head, service, serial, body.size());
  return sendParts(head, body);
}

bool FramedLink::sendParts(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (state_ != State::Up || !stream_ || streamClosed_) return false;
  if (!tls_) return stream_->write(a, b);
  // One record for both parts.
  std::vector<uint8_t> plain;
  if (!b.empty()) {
    plain.reserve(a.size() + b.size());
    plain.assign(a.begin(), a.end());
    plain.insert(plain.end(), b.begin(), b.end());
    a = plain;
  }
  if (!tls_->writePlain(a)) return false;
  std::vector<uint8_t> out;
  tls_->takeCiphertext(out);
  return stream_->write(out);
}

void FramedLink::setReading(bool on) {
  if (!stream_ || streamClosed_ || state_ == State::Down) return;
  paused_ = !on;
  stream_->setReading(on);
  // Frames that came before the pause took effect are delivered now.
  if (on && state_ == State::Up) decode({});
}

void FramedLink::close(ByteStream::CloseMode mode) {
  // The stream object stays until the link goes: close may be called from inside one of
  // the link's own events, whose caller still runs on it.
  silenced_ = true;
  if (stream_ && !streamClosed_) {
    if (tls_ && state_ == State::Up && mode == ByteStream::CloseMode::Graceful) {
      tls_->shutdown();
      flushTls();
    }
    stream_->close(mode);
    streamClosed_ = true;
  }
  state_ = State::Down;
}

void FramedLink::poll() {
  if (stream_ && !streamClosed_) stream_->poll();
}

}  // namespace lk::net
