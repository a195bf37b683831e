/*
 * Routes each touch from its beginning to its end. A Began event is offered to the listeners in
 * the order collectInOrder() builds, and those that claim it are stored under the touch id; later
 * events look up that id and go to the claimers alone. Callbacks may change listeners, nodes or
 * touches while a dispatch runs, so the loops work on copies and the claimers are held weakly.
 */
#include "platform/engine/Touch.h"

#include <algorithm>

#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/Node.h"

namespace lk::engine {

namespace {

// The drawing order: children below 0 first, then the node, then the other children; a
// hidden node hides its subtree.
void collectDrawOrder(const Node::Ptr& node, std::vector<Node::Ptr>& out) {
  if (!node->isVisible()) return;
  const auto& kids = node->getChildren();
  size_t i = 0;
  // Needs the children sorted by z order, because the first one at 0 or above ends this part.
  for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) collectDrawOrder(kids[i], out);
  out.push_back(node);
  for (; i < kids.size(); ++i) collectDrawOrder(kids[i], out);
}

// A touch that begins where a clipping ancestor hides the listener's node does not reach it.
bool reachable(const std::shared_ptr<TouchListener>& l, Vec2 location) {
  auto n = l->node.lock();
  // A listener without a node has nothing to clip it and is reachable everywhere.
  return !n || n->isWorldPointUnclipped(location);
}

// Checked again for each later event, so a listener disabled in the middle of a touch gets no more
// of it.
bool deliverable(const std::shared_ptr<TouchListener>& l) {
  if (!l->enabled) return false;
  if (l->node.expired()) return true;  // not bound to a node: fixed priority
  auto n = l->node.lock();
  return n && n->isRunning();
}

}  // namespace

void TouchDispatcher::addFixedPriorityListener(std::shared_ptr<TouchListener> listener,
                                               int priority) {
  if (!listener) return;
  fixed_.push_back(Fixed{std::move(listener), priority, nextOrder_++});
  // The stable sort keeps listeners of equal priority in the order they were added.
  std::stable_sort(fixed_.begin(), fixed_.end(),
                   [](const Fixed& a, const Fixed& b) { return a.priority < b.priority; });
}

void TouchDispatcher::removeFixedPriorityListener(const std::shared_ptr<TouchListener>& listener) {
  std::erase_if(fixed_, [&](const Fixed& f) { return f.listener == listener; });
}

std::vector<std::shared_ptr<TouchListener>> TouchDispatcher::collectInOrder() const {
  std::vector<std::shared_ptr<TouchListener>> out;
  for (const auto& f : fixed_)
    if (f.priority < 0) out.push_back(f.listener);
  auto* director = Director::current();
  if (auto scene = director ? director->getRunningScene() : nullptr) {
    std::vector<Node::Ptr> order;
    collectDrawOrder(scene, order);
    // Children A (z -1) and B (z 1) of P are drawn A, P, B, so they are asked B, P, A.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const auto& ls = (*it)->getTouchListeners();
      for (auto l = ls.rbegin(); l != ls.rend(); ++l) out.push_back(*l);
    }
  }
  for (const auto& f : fixed_)
    if (f.priority >= 0) out.push_back(f.listener);
  return out;
}

void TouchDispatcher::dispatch(TouchPhase phase, int id, Vec2 location) {
  if (phase == TouchPhase::Began) {
    // An id that begins again while still active is cancelled first, so its old claimers see that
    // touch finish.
    if (active_.count(id)) dispatch(TouchPhase::Cancelled, id, active_[id].touch.location);
    Active a{Touch{id, location, location}, {}};
    for (const auto& l : collectInOrder()) {
      if (!deliverable(l) || !l->onTouchBegan || !reachable(l, location)) continue;
      // Stays false when the callback raises an error, so a failing listener does not claim the
      // touch.
      bool claimed = false;
      const Touch touch = a.touch;
      guardedCall([&] { claimed = l->onTouchBegan(touch); });
      if (!claimed) continue;
      a.claimers.push_back(l);
      if (l->swallowTouches) break;
    }
    // A touch nobody claimed is not stored, and its later events stop at the lookup below.
    if (!a.claimers.empty()) active_[id] = std::move(a);
    return;
  }
  auto it = active_.find(id);
  if (it == active_.end()) return;
  it->second.touch.location = location;
  const Touch touch = it->second.touch;
  // Copied, and for a final event erased from active_, before any callback runs: a callback may
  // dispatch or cancel touches itself, which could invalidate the iterator.
  auto claimers = it->second.claimers;
  if (phase != TouchPhase::Moved) active_.erase(it);
  for (const auto& w : claimers) {
    auto l = w.lock();
    if (!l || !deliverable(l)) continue;
    const auto& fn = phase == TouchPhase::Moved   ? l->onTouchMoved
                     : phase == TouchPhase::Ended ? l->onTouchEnded
                                                  : l->onTouchCancelled;
    if (!fn) continue;
    // The copy keeps the function alive if the callback replaces the listener's handler while
    // running.
    auto call = fn;
    guardedCall([&] { call(touch); });
  }
}

void TouchDispatcher::cancelAll() {
  // Dispatching a cancel erases from active_, so the ids are gathered first; the check below skips
  // touches that a callback has ended meanwhile.
  std::vector<int> ids;
  for (const auto& [id, a] : active_) ids.push_back(id);
  for (int id : ids)
    if (active_.count(id)) dispatch(TouchPhase::Cancelled, id, active_[id].touch.location);
}

}  // namespace lk::engine
