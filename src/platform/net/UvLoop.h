#pragma once
// One libuv loop, owned: pumped without blocking, and torn down with everything on it.
//
// Every handle the network code puts on a loop is a `UvHandle`: the uv handle's `data`
// points at the object that owns it, and closing deletes that object. So destroying the
// loop can close whatever is still open (a lingering graceful close, a lookup that has not
// come back) without knowing what each handle is.
#include <uv.h>

#include <vector>

struct pollfd;

namespace lk::net {

struct UvHandle {
  virtual ~UvHandle() = default;
  // Closes `h` (whose data is this object) unless it is closing already; the object is
  // deleted in the close callback.
  static void closeAndDelete(uv_handle_t* h);
};

class UvLoop {
 public:
  UvLoop();
  ~UvLoop();
  UvLoop(const UvLoop&) = delete;
  UvLoop& operator=(const UvLoop&) = delete;

  uv_loop_t* raw() { return &loop_; }
  // Runs every callback that is ready, without waiting.
  void poll();
  // Waits up to `maxMs` for something to become ready, then runs what is: for a thread that
  // serves this loop alone (a server's own process), one call instead of a wait and a poll.
  // It waits only while the loop has an active handle (a listener, a connection).
  void runOnce(int maxMs);
  // What a caller may wait on until this loop has work: its backend descriptor, and the
  // longest it may wait (0 when work is already pending).
  void addWaitFds(std::vector<pollfd>& fds, int& timeoutMs);

 private:
  uv_loop_t loop_;
  uv_timer_t wake_;  // bounds the wait of runOnce
};

}  // namespace lk::net
