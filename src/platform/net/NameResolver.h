#pragma once
// Name lookup for the network client. The client owns one resolver; the real one asks the
// system through libuv's thread pool, tests may give one that answers what they like.
//
// Contract: `start` either fails at once (false, `done` never called) or calls `done`
// exactly once later, from `poll` or from the loop's callbacks, never from inside `start`;
// after `cancel` nothing is called.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/UvLoop.h"

namespace lk::net {

class NameResolver {
 public:
  using Done = std::function<void(std::vector<std::string> addresses)>;
  virtual ~NameResolver() = default;
  virtual bool start(const std::string& host, Done done) = 0;
  virtual void cancel() = 0;
  virtual void poll() {}
};

// getaddrinfo through libuv: every address of the name, IPv4 and IPv6, in the system's
// order, without duplicates.
std::unique_ptr<NameResolver> makeUvResolver(uv_loop_t* loop);

}  // namespace lk::net
