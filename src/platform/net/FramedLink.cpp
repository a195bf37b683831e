#include "platform/net/FramedLink.h"

namespace lk::net {

FramedLink::FramedLink(uint32_t maxFrameLength, Events events)
    : events_(std::move(events)), decoder_(maxFrameLength) {}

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
  if (events_.up) events_.up();
}

void FramedLink::goDown(const std::string& reason) {
  if (state_ == State::Down) return;
  state_ = State::Down;
  if (stream_) stream_->setReading(false);
  if (events_.down) events_.down(reason);
}

void FramedLink::decode(std::span<const uint8_t> plain) {
  decoder_.feed(plain);
  while (state_ == State::Up) {
    auto f = decoder_.next();
    if (!f) break;
    if (events_.frame) events_.frame(std::move(*f));
  }
  if (decoder_.failed() && state_ != State::Down) goDown("bad frame: " + decoder_.error());
}

void FramedLink::flushTls() {
  if (!tls_ || !stream_) return;
  std::vector<uint8_t> out;
  tls_->takeCiphertext(out);
  if (!out.empty()) stream_->write(std::move(out));
}

bool FramedLink::sendBytes(std::span<const uint8_t> bytes) {
  if (state_ != State::Up || !stream_) return false;
  if (!tls_) return stream_->write(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  if (!tls_->writePlain(bytes)) return false;
  std::vector<uint8_t> out;
  tls_->takeCiphertext(out);
  return stream_->write(std::move(out));
}

void FramedLink::setReading(bool on) {
  if (stream_ && state_ != State::Down) stream_->setReading(on);
}

void FramedLink::close(ByteStream::CloseMode mode) {
  events_ = {};
  if (stream_) {
    if (tls_ && state_ == State::Up && mode == ByteStream::CloseMode::Graceful) {
      tls_->shutdown();
      flushTls();
    }
    stream_->close(mode);
    stream_.reset();
  }
  state_ = State::Down;
}

void FramedLink::poll() {
  if (stream_) stream_->poll();
}

}  // namespace lk::net
