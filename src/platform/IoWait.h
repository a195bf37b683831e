#pragma once
// Waiting for I/O between frames.
//
// Frames on a virtual clock run as fast as the CPU allows, while sockets need real time.
// Whatever does I/O on the frame's thread (the network client, a test server) registers a
// source that names the descriptors to wait on; `waitForIo` then blocks until one of them
// is ready or the time is up, instead of spinning. The desktop host's paced loop does not
// need it; tests and benchmarks that run unpaced frames against real sockets do.
#include <cstdint>
#include <functional>
#include <vector>

struct pollfd;

namespace lk {

// Adds the source's descriptors to `fds` and may lower `timeoutMs` (to 0 when it has work
// pending already).
using IoWaitFill = std::function<void(std::vector<pollfd>& fds, int& timeoutMs)>;

class IoWaitRegistration {
 public:
  IoWaitRegistration() = default;
  explicit IoWaitRegistration(IoWaitFill fill);
  ~IoWaitRegistration();
  IoWaitRegistration(IoWaitRegistration&& o) noexcept;
  IoWaitRegistration& operator=(IoWaitRegistration&& o) noexcept;
  IoWaitRegistration(const IoWaitRegistration&) = delete;
  IoWaitRegistration& operator=(const IoWaitRegistration&) = delete;

 private:
  uint64_t id_ = 0;
};

// Blocks until a registered descriptor is ready, or `maxMs` milliseconds of real time have
// passed. Returns at once when no source is registered.
void waitForIo(int maxMs);

}  // namespace lk
