#include "platform/net/UvLoop.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

#include "platform/BrokenPipe.h"

namespace lk::net {

void UvHandle::closeAndDelete(uv_handle_t* h) {
  if (uv_is_closing(h)) return;
  uv_close(h, [](uv_handle_t* handle) { delete static_cast<UvHandle*>(handle->data); });
}

UvLoop::UvLoop() {
  // Sockets on this loop are written with write(2): a peer that closes must fail the write
  // (EPIPE), not end the process.
  ignoreBrokenPipe();
  if (uv_loop_init(&loop_) != 0) std::abort();  // only fails when the process is out of fds
  uv_timer_init(&loop_, &wake_);
  wake_.data = nullptr;
  uv_unref(reinterpret_cast<uv_handle_t*>(&wake_));
}

UvLoop::~UvLoop() {
  uv_close(reinterpret_cast<uv_handle_t*>(&wake_), nullptr);
  // Close what is still open, then let the close callbacks (and any lookup still running
  // on libuv's thread pool) finish, so the loop closes cleanly and nothing leaks.
  uv_walk(
      &loop_,
      [](uv_handle_t* h, void*) {
        if (h->data) UvHandle::closeAndDelete(h);
      },
      nullptr);
  uv_run(&loop_, UV_RUN_DEFAULT);
  uv_loop_close(&loop_);
}

void UvLoop::poll() { uv_run(&loop_, UV_RUN_NOWAIT); }

void UvLoop::runOnce(int maxMs) {
  uv_timer_start(&wake_, [](uv_timer_t*) {}, static_cast<uint64_t>(std::max(maxMs, 0)), 0);
  uv_run(&loop_, UV_RUN_ONCE);
  uv_timer_stop(&wake_);
}

void UvLoop::addWaitFds(std::vector<pollfd>& fds, int& timeoutMs) {
  int t = uv_backend_timeout(&loop_);
  if (t >= 0 && t < timeoutMs) timeoutMs = t;
  fds.push_back(pollfd{uv_backend_fd(&loop_), POLLIN, 0});
}

}  // namespace lk::net
