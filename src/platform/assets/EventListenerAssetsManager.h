#pragma once
// A listener bound to one asset manager, and the dispatcher it is registered with.
//
// A listener gets the events of its own manager only, and only while it is registered.
// Listeners of one manager are called by ascending priority, in registration order among
// equals. The dispatcher holds registered listeners; a listener holds its manager weakly.
#include <functional>
#include <memory>

#include "platform/assets/EventAssetsManager.h"

namespace lk::assets {

class AssetsManager;

class EventListenerAssetsManager {
 public:
  using Callback = std::function<void(const EventAssetsManager&)>;
  static std::shared_ptr<EventListenerAssetsManager> create(
      const std::shared_ptr<AssetsManager>& manager, Callback callback);

  // Whether this listener is bound to `m` (by identity; a manager made later at the same
  // address is another one).
  bool boundTo(const std::shared_ptr<AssetsManager>& m) const {
    return !manager_.owner_before(m) && !m.owner_before(manager_);
  }
  void call(const EventAssetsManager& e) const { callback_(e); }

 private:
  EventListenerAssetsManager(std::weak_ptr<AssetsManager> m, Callback cb)
      : manager_(std::move(m)), callback_(std::move(cb)) {}
  std::weak_ptr<AssetsManager> manager_;
  Callback callback_;
};

void addEventListenerWithFixedPriority(const std::shared_ptr<EventListenerAssetsManager>& l,
                                       int priority);
void removeEventListener(const std::shared_ptr<EventListenerAssetsManager>& l);
// How many listeners are registered: tests check that nothing is left behind.
size_t registeredAssetsListeners();
// Sends `e` to the registered listeners of `manager`.
void dispatchAssetsEvent(const std::shared_ptr<AssetsManager>& manager,
                         const EventAssetsManager& e);

}  // namespace lk::assets
