/*
 * Turns scripted taps, moves and typing into events that run inside real frames of the host loop.
 * Each step queues a closure and runs one frame, whose input phase calls drain() to execute it.
 * The steps share the current touch id, its last point and the box of the last pressed node, so a
 * press has to come before a move, release or cancel.
 */
#include "platform/engine/UiDriver.h"

#include <cmath>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/InputScript.h"
#include "platform/engine/ui/EditBox.h"

namespace lk::engine {

UiDriver::UiDriver() {
  host().loop.setInput([this] { drain(); });
}

// The input callback holds this, so it must be taken out of the loop before the driver goes away.
UiDriver::~UiDriver() { host().loop.setInput({}); }

void UiDriver::queue(std::function<void()> event) { pending_.push_back(std::move(event)); }

void UiDriver::drain() {
  // The batch is moved out first, so an event queued by a running event waits for the next frame
  // instead of growing the list being walked.
  auto batch = std::move(pending_);
  pending_.clear();
  for (auto& e : batch) e();
}

Node::Ptr UiDriver::find(const std::string& path) const { return findScenePath(path); }

Vec2 UiDriver::centreOf(const Node& node) {
  Rect r = node.getWorldBox();
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

bool UiDriver::tap(const std::string& path) {
  auto n = find(path);
  if (!n) return false;
  tap(n);
  return true;
}

void UiDriver::tap(const Node::Ptr& node) {
  press(node);
  release();
}

void UiDriver::tapAt(Vec2 point) {
  pressAt(point);
  release();
}

bool UiDriver::press(const std::string& path) {
  auto n = find(path);
  if (!n) return false;
  press(n);
  return true;
}

void UiDriver::press(const Node::Ptr& node) {
  pressedBox_ = node->getWorldBox();
  pressAt(centreOf(*node));
}

void UiDriver::pressAt(Vec2 point) {
  point_ = point;
  // Each press takes a new id, from 1 up; the move, release or cancel that follows reuses it.
  const int id = ++touchId_;
  queue([id, point] {
    if (auto* d = Director::current())
      d->getTouchDispatcher().dispatch(TouchPhase::Began, id, point);
  });
  frames(1);
}

void UiDriver::moveTo(Vec2 point) {
  point_ = point;
  const int id = touchId_;
  queue([id, point] {
    if (auto* d = Director::current())
      d->getTouchDispatcher().dispatch(TouchPhase::Moved, id, point);
  });
  frames(1);
}

// Uses the box saved by the last press on a node, which pressAt() alone does not update. A box at
// (200, 300) gives the point (100, 200).
void UiDriver::moveOff() { moveTo({pressedBox_.origin.x - 100, pressedBox_.origin.y - 100}); }

void UiDriver::release() {
  const int id = touchId_;
  // The touch ends where it was last pressed or moved to, not at the node's present place.
  const Vec2 point = point_;
  queue([id, point] {
    if (auto* d = Director::current())
      d->getTouchDispatcher().dispatch(TouchPhase::Ended, id, point);
  });
  frames(1);
}

void UiDriver::cancel() {
  const int id = touchId_;
  const Vec2 point = point_;
  queue([id, point] {
    if (auto* d = Director::current())
      d->getTouchDispatcher().dispatch(TouchPhase::Cancelled, id, point);
  });
  frames(1);
}

bool UiDriver::type(const std::string& path, const std::string& text) {
  auto box = std::dynamic_pointer_cast<EditBox>(find(path));
  if (!box) return false;
  tap(box);
  // The tap has already run its two frames, so editing has begun by now if the box received it.
  if (!box->isEditing()) return false;
  std::weak_ptr<EditBox> weak = box;
  queue([weak, text] {
    if (auto b = weak.lock()) {
      b->insertText(text);
      b->closeKeyboard();
    }
  });
  frames(1);
  return true;
}

void UiDriver::frames(int n) {
  for (int i = 0; i < n; ++i) host().loop.runFrame();
}

// Rounds to the nearest frame: 0.5 s runs 30 frames, 0.01 s runs one and 0.008 s none.
void UiDriver::seconds(double secs) { frames(static_cast<int>(std::llround(secs * 60.0))); }

}  // namespace lk::engine
