#include "platform/net/UvLoop.h"

#include <poll.h>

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
}

UvLoop::~UvLoop() {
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

void UvLoop::addWaitFds(std::vector<pollfd>& fds, int& timeoutMs) {
  int t = uv_backend_timeout(&loop_);
  if (t >= 0 && t < timeoutMs) timeoutMs = t;
  fds.push_back(pollfd{uv_backend_fd(&loop_), POLLIN, 0});
}

}  // namespace lk::net
