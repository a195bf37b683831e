/*
 * Keeps one sorted list of listeners for all asset managers and delivers each event to those bound
 * to its sender. dispatchAssetsEvent() calls them in list order, on the caller's thread. The list
 * has no lock, so registering, removing and dispatching belong on one thread.
 */
#include "platform/assets/EventListenerAssetsManager.h"

#include <algorithm>
#include <vector>

namespace lk::assets {

namespace {

struct Registered {
  std::shared_ptr<EventListenerAssetsManager> listener;
  int priority;
  uint64_t order;
};
std::vector<Registered>& registry() {
  static std::vector<Registered> r;
  return r;
}
// Grows with each registration, so equal priorities keep the order in which they were added.
uint64_t gOrder = 0;

}  // namespace

std::shared_ptr<EventListenerAssetsManager> EventListenerAssetsManager::create(
    const std::shared_ptr<AssetsManager>& manager, Callback callback) {
  return std::shared_ptr<EventListenerAssetsManager>(
      new EventListenerAssetsManager(manager, std::move(callback)));
}

void addEventListenerWithFixedPriority(const std::shared_ptr<EventListenerAssetsManager>& l,
                                       int priority) {
  auto& r = registry();
  // Registering a listener again changes nothing, not even its priority.
  if (std::any_of(r.begin(), r.end(), [&](const Registered& x) { return x.listener == l; })) return;
  r.push_back({l, priority, gOrder++});
  // Lower numbers run first: priorities 5, 1, 5 are called as second, first, third.
  std::stable_sort(r.begin(), r.end(), [](const Registered& a, const Registered& b) {
    return a.priority < b.priority || (a.priority == b.priority && a.order < b.order);
  });
}

void removeEventListener(const std::shared_ptr<EventListenerAssetsManager>& l) {
  std::erase_if(registry(), [&](const Registered& x) { return x.listener == l; });
}

size_t registeredAssetsListeners() { return registry().size(); }

void dispatchAssetsEvent(const std::shared_ptr<AssetsManager>& manager,
                         const EventAssetsManager& e) {
  // A listener may register or remove listeners while it runs: walk a copy, and skip any
  // that was removed meanwhile.
  std::vector<std::shared_ptr<EventListenerAssetsManager>> targets;
  // A listener added during the event is not in this copy and first hears the next one.
  for (const auto& x : registry())
    if (x.listener->boundTo(manager)) targets.push_back(x.listener);
  for (const auto& l : targets) {
    const auto& r = registry();
    if (std::none_of(r.begin(), r.end(), [&](const Registered& x) { return x.listener == l; }))
      continue;
    l->call(e);
  }
}

}  // namespace lk::assets
