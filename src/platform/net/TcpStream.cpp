#include "platform/net/TcpStream.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/net/UvLoop.h"

namespace lk::net {

// The libuv side of a stream. It outlives the TcpStream when a graceful close is still
// flushing; `handler` is cleared the moment no more events may be delivered.
struct TcpStream::Uv final : UvHandle {
  uv_tcp_t tcp{};
  uv_connect_t connectReq{};
  ByteStream::Handler* handler = nullptr;
  bool reading = false;
  bool connected = false;
  // Large enough for a big package in one read; a frame of the bound takes a few.
  std::array<char, 256 * 1024> buf{};

  void closed(const std::string& reason) {
    auto* h = handler;
    handler = nullptr;
    if (reading) uv_read_stop(reinterpret_cast<uv_stream_t*>(&tcp));
    reading = false;
    if (h) h->onStreamClosed(reason);
  }

  void startReading() {
    if (reading || !connected) return;
    int r = uv_read_start(
        reinterpret_cast<uv_stream_t*>(&tcp),
        [](uv_handle_t* h, size_t, uv_buf_t* b) {
          auto* self = static_cast<Uv*>(h->data);
          *b = uv_buf_init(self->buf.data(), static_cast<unsigned>(self->buf.size()));
        },
        [](uv_stream_t* s, ssize_t n, const uv_buf_t*) {
          auto* self = static_cast<Uv*>(s->data);
          if (n > 0) {
            if (self->handler)
              self->handler->onStreamData(std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>(self->buf.data()), static_cast<size_t>(n)));
          } else if (n < 0) {
            self->closed(n == UV_EOF ? "closed by the peer" : uv_strerror(static_cast<int>(n)));
          }
        });
    if (r == 0)
      reading = true;
    else
      closed(uv_strerror(r));
  }
};

namespace {

struct WriteReq {
  uv_write_t req{};
  std::vector<uint8_t> bytes;
};

}  // namespace

std::unique_ptr<TcpStream> TcpStream::connect(uv_loop_t* loop, const std::string& ip, int port,
                                              Handler* handler, std::string* error) {
  sockaddr_storage addr{};
  if (uv_ip4_addr(ip.c_str(), port, reinterpret_cast<sockaddr_in*>(&addr)) != 0 &&
      uv_ip6_addr(ip.c_str(), port, reinterpret_cast<sockaddr_in6*>(&addr)) != 0) {
    if (error) *error = "not an address: " + ip;
    return nullptr;
  }
  auto* uv = new Uv();
  uv->handler = handler;
  uv_tcp_init(loop, &uv->tcp);
  uv->tcp.data = uv;
  uv_tcp_nodelay(&uv->tcp, 1);
  uv->connectReq.data = uv;
  int r = uv_tcp_connect(&uv->connectReq, &uv->tcp, reinterpret_cast<const sockaddr*>(&addr),
                         [](uv_connect_t* req, int status) {
                           if (status == UV_ECANCELED) return;  // closed while connecting
                           auto* self = static_cast<Uv*>(req->data);
                           if (!self->handler) return;
                           if (status != 0) {
                             self->closed(uv_strerror(status));
                             return;
                           }
                           self->connected = true;
                           self->handler->onStreamConnected();
                           if (self->handler) self->startReading();
                         });
  if (r != 0) {
    if (error) *error = uv_strerror(r);
    uv->handler = nullptr;
    UvHandle::closeAndDelete(reinterpret_cast<uv_handle_t*>(&uv->tcp));
    return nullptr;
  }
  return std::unique_ptr<TcpStream>(new TcpStream(uv));
}

std::unique_ptr<TcpStream> TcpStream::accept(uv_stream_t* server, Handler* handler) {
  auto* uv = new Uv();
  uv_tcp_init(server->loop, &uv->tcp);
  uv->tcp.data = uv;
  if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&uv->tcp)) != 0) {
    UvHandle::closeAndDelete(reinterpret_cast<uv_handle_t*>(&uv->tcp));
    return nullptr;
  }
  uv_tcp_nodelay(&uv->tcp, 1);
  uv->handler = handler;
  uv->connected = true;
  auto stream = std::unique_ptr<TcpStream>(new TcpStream(uv));
  uv->startReading();
  return stream;
}

TcpStream::~TcpStream() { close(CloseMode::Abort); }

bool TcpStream::write(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (!uv_ || !uv_->connected || !uv_->handler) return false;
  if (a.empty() && b.empty()) return true;
  if (queuedBytes() + a.size() + b.size() > kMaxQueuedBytes) return false;
  // What the socket takes at once goes without a request (no copy, no callback, no change
  // of what the loop polls for); only the rest is queued. libuv refuses the attempt while
  // earlier bytes are still queued, so the order holds. A broken connection is left to the
  // queued write, whose callback reports it from inside the loop.
  const auto buf = [](std::span<const uint8_t> s) {
    return uv_buf_init(const_cast<char*>(reinterpret_cast<const char*>(s.data())),
                       static_cast<unsigned>(s.size()));
  };
  const uv_buf_t now[2] = {buf(a), buf(b)};
  const int sent = uv_try_write(reinterpret_cast<uv_stream_t*>(&uv_->tcp), now, b.empty() ? 1 : 2);
  if (sent > 0) {
    const size_t n = static_cast<size_t>(sent);
    b = n > a.size() ? b.subspan(n - a.size()) : b;
    a = a.subspan(std::min(n, a.size()));
  }
  if (a.empty() && b.empty()) return true;
  auto* w = new WriteReq();
  w->bytes.reserve(a.size() + b.size());
  w->bytes.assign(a.begin(), a.end());
  w->bytes.insert(w->bytes.end(), b.begin(), b.end());
  const uv_buf_t rest =
      uv_buf_init(reinterpret_cast<char*>(w->bytes.data()), static_cast<unsigned>(w->bytes.size()));
  int r = uv_write(&w->req, reinterpret_cast<uv_stream_t*>(&uv_->tcp), &rest, 1,
                   [](uv_write_t* req, int status) {
                     auto* wr = reinterpret_cast<WriteReq*>(req);
                     auto* self = static_cast<Uv*>(req->handle->data);
                     delete wr;
                     // A failed write means the connection is gone; the read side usually
                     // says so too, but not always (a reset while only writing).
                     if (status != 0 && status != UV_ECANCELED && self && self->handler)
                       self->closed(uv_strerror(status));
                   });
  if (r != 0) {
    delete w;
    return false;
  }
  return true;
}

void TcpStream::setReading(bool on) {
  if (!uv_ || !uv_->handler) return;
  if (on) {
    uv_->startReading();
  } else if (uv_->reading) {
    uv_read_stop(reinterpret_cast<uv_stream_t*>(&uv_->tcp));
    uv_->reading = false;
  }
}

size_t TcpStream::queuedBytes() const {
  if (!uv_) return 0;
  return uv_stream_get_write_queue_size(reinterpret_cast<const uv_stream_t*>(&uv_->tcp));
}

void TcpStream::close(CloseMode mode) {
  if (!uv_) return;
  Uv* uv = std::exchange(uv_, nullptr);
  uv->handler = nullptr;
  auto* handle = reinterpret_cast<uv_handle_t*>(&uv->tcp);
  if (mode == CloseMode::Graceful && uv->connected && !uv_is_closing(handle)) {
    auto* req = new uv_shutdown_t();
    if (uv_shutdown(req, reinterpret_cast<uv_stream_t*>(&uv->tcp), [](uv_shutdown_t* r, int) {
          auto* h = reinterpret_cast<uv_handle_t*>(r->handle);
          delete r;
          UvHandle::closeAndDelete(h);
        }) == 0)
      return;
    delete req;
  }
  UvHandle::closeAndDelete(handle);
}

}  // namespace lk::net
