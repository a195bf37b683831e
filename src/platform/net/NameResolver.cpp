/*
 * Turns a host name into address texts through libuv, one lookup at a time. Each request lives in
 * its own heap block that points back to the resolver. Cancelling cuts that pointer, and once a
 * request has started only its callback frees the block, so the loop must still run after a
 * cancel.
 */
#include "platform/net/NameResolver.h"

#include <algorithm>
#include <cstring>

namespace lk::net {

namespace {

class UvResolver;

// Lives until libuv calls back, which may be after the resolver was cancelled or gone.
struct Lookup {
  // Must stay the first member: the callback casts the request pointer back to the Lookup.
  uv_getaddrinfo_t req{};
  UvResolver* owner = nullptr;
};

class UvResolver final : public NameResolver {
 public:
  explicit UvResolver(uv_loop_t* loop) : loop_(loop) {}
  ~UvResolver() override { cancel(); }

  bool start(const std::string& host, Done done) override {
    cancel();
    auto* l = new Lookup();
    l->owner = this;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from repeating each address per type.
    hints.ai_socktype = SOCK_STREAM;
    int r = uv_getaddrinfo(
        loop_, &l->req,
        [](uv_getaddrinfo_t* req, int status, addrinfo* res) {
          auto* lookup = reinterpret_cast<Lookup*>(req);
          std::vector<std::string> out;
          if (status == 0) {
            for (addrinfo* a = res; a; a = a->ai_next) {
              char buf[64] = {0};
              if (a->ai_family == AF_INET)
                uv_ip4_name(reinterpret_cast<sockaddr_in*>(a->ai_addr), buf, sizeof buf);
              else if (a->ai_family == AF_INET6)
                uv_ip6_name(reinterpret_cast<sockaddr_in6*>(a->ai_addr), buf, sizeof buf);
              else
                continue;
              std::string s(buf);
              // The first occurrence keeps its place: A, B, A gives A, B.
              if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
            }
          }
          uv_freeaddrinfo(res);
          UvResolver* owner = lookup->owner;
          delete lookup;
          if (owner) owner->finish(std::move(out));
        },
        host.c_str(), nullptr, &hints);
    if (r != 0) {
      // The callback will not run for a request that failed to start, so the block is freed here.
      delete l;
      return false;
    }
    current_ = l;
    done_ = std::move(done);
    return true;
  }

  void cancel() override {
    if (current_) {
      current_->owner = nullptr;
      uv_cancel(reinterpret_cast<uv_req_t*>(&current_->req));  // fails harmlessly if running
      current_ = nullptr;
    }
    done_ = nullptr;
  }

  void finish(std::vector<std::string> out) {
    current_ = nullptr;
    // Moved out first, because the callback may call `start` again and set a new `done_`.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(out));
  }

 private:
  uv_loop_t* loop_;
  Lookup* current_ = nullptr;
  Done done_;
};

}  // namespace

std::unique_ptr<NameResolver> makeUvResolver(uv_loop_t* loop) {
  return std::make_unique<UvResolver>(loop);
}

}  // namespace lk::net
