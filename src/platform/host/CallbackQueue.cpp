#include "platform/host/CallbackQueue.h"

#include <algorithm>
#include <exception>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Report.h"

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
    // The scripts wrap their callbacks in their own error boundary; this one keeps a
    // callback that escapes it from ending the frame loop and hands the error on.
    try {
      d();
    } catch (...) {
      platformError(std::current_exception());
    }
  }
}

}  // namespace lk::bridge
