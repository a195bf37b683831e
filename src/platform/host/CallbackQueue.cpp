#include "platform/host/CallbackQueue.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace lk::bridge {

void CallbackQueue::post(int frames, std::function<void()> delivery) {
  if (!delivery) return;
  if (!attached_) {
    attached_ = true;
    host().loop.addCompletionSource("host callbacks", [this] { deliverDue(); });
  }
  uint64_t due = clock().frame() + static_cast<uint64_t>(std::max(frames, 1));
  items_.push_back({due, std::move(delivery)});
}

void CallbackQueue::deliverDue() {
  uint64_t now = clock().frame();
  std::vector<std::function<void()>> due;
  auto keep = std::stable_partition(items_.begin(), items_.end(),
                                    [now](const Item& i) { return i.dueFrame > now; });
  for (auto it = keep; it != items_.end(); ++it) due.push_back(std::move(it->delivery));
  items_.erase(keep, items_.end());
  for (auto& d : due) {
    // The scripts wrap their callbacks in their own error boundary; this one only keeps a
    // callback that escapes it from ending the frame loop.
    try {
      d();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "host callback raised: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "host callback raised\n");
    }
  }
}

}  // namespace lk::bridge
