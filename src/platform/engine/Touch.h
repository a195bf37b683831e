#pragma once
// Touches and the listeners that receive them.
//
// A touch begins, may move, and ends or is cancelled. Dispatch of a beginning goes over the
// listeners in priority order and stops at the first one that claims the touch with
// `swallowTouches` on:
//   1. listeners with a fixed priority below 0, lowest first;
//   2. listeners bound to nodes ("scene-graph priority"), the node drawn last first, so a
//      touch lands on the top-most visible node under it; among the listeners of one node
//      the one added last comes first; a node that is not running or not visible (itself or
//      an ancestor) takes no part, nor one that a clipping ancestor (a scroll view, a
//      clipping panel) cuts away at the touch's place;
//   3. listeners with a fixed priority of 0 or above, lowest first.
// A listener claims a touch by returning true from `onTouchBegan`; only the claimers get its
// moves, end or cancellation, in the order they claimed it. An error raised inside a
// callback goes to the engine's error hook and ends only that call.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/Types.h"

namespace lk::engine {

class Node;

struct Touch {
  int id = 0;
  Vec2 location;       // where the touch is now
  Vec2 startLocation;  // where it began
};

class TouchListener {
 public:
  static std::shared_ptr<TouchListener> create() { return std::make_shared<TouchListener>(); }

  std::function<bool(const Touch&)> onTouchBegan;
  std::function<void(const Touch&)> onTouchMoved;
  std::function<void(const Touch&)> onTouchEnded;
  std::function<void(const Touch&)> onTouchCancelled;
  bool swallowTouches = false;
  bool enabled = true;
  // Set by the owner of an engine-internal listener (a widget's own), so that a node's
  // cleanup does not drop it.
  bool internal = false;
  // The node the listener is bound to; set by Node::addTouchListener. A bound listener whose
  // node has left the running scene gets no more events of a touch it claimed.
  std::weak_ptr<Node> node;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class TouchDispatcher {
 public:
  void addFixedPriorityListener(std::shared_ptr<TouchListener> listener, int priority);
  void removeFixedPriorityListener(const std::shared_ptr<TouchListener>& listener);

  // Delivers one touch event to the running scene's listeners.
  void dispatch(TouchPhase phase, int id, Vec2 location);
  // Touches that began and have not ended yet.
  size_t activeTouches() const { return active_.size(); }
  // Cancels every active touch (the scene is being replaced, the app goes away).
  void cancelAll();

 private:
  struct Fixed {
    std::shared_ptr<TouchListener> listener;
    int priority;
    uint64_t order;
  };
  struct Active {
    Touch touch;
    std::vector<std::weak_ptr<TouchListener>> claimers;
  };
  std::vector<std::shared_ptr<TouchListener>> collectInOrder() const;
  std::vector<Fixed> fixed_;
  uint64_t nextOrder_ = 0;
  std::map<int, Active> active_;
};

}  // namespace lk::engine
