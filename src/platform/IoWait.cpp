#include "platform/IoWait.h"

#include <poll.h>

#include <map>
#include <utility>

namespace lk {

namespace {
std::map<uint64_t, IoWaitFill>& sources() {
  // Never destroyed: registrations held by objects that outlive main (the Host's HTTP
  // client, dropped with the Host at exit) must still find it when they go.
  static auto* s = new std::map<uint64_t, IoWaitFill>;
  return *s;
}
uint64_t gNextId = 1;
}  // namespace

IoWaitRegistration::IoWaitRegistration(IoWaitFill fill) : id_(gNextId++) {
  sources().emplace(id_, std::move(fill));
}

IoWaitRegistration::~IoWaitRegistration() {
  if (id_) sources().erase(id_);
}

IoWaitRegistration::IoWaitRegistration(IoWaitRegistration&& o) noexcept
    : id_(std::exchange(o.id_, 0)) {}

IoWaitRegistration& IoWaitRegistration::operator=(IoWaitRegistration&& o) noexcept {
  if (this != &o) {
    if (id_) sources().erase(id_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void waitForIo(int maxMs) {
  if (sources().empty() || maxMs <= 0) return;
  std::vector<pollfd> fds;
  int timeout = maxMs;
  for (auto& [id, fill] : sources()) fill(fds, timeout);
  if (fds.empty() || timeout <= 0) return;
  ::poll(fds.data(), fds.size(), timeout);
}

}  // namespace lk
