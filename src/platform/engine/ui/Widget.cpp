/*
 * Turns raw touches into press state and callbacks for UI widgets, and resolves their images to
 * paths and sizes. A listener updates the highlight, calls the overridable event hooks and only
 * then shows the touch to the nearest scroll view, which may clear the highlight. The highlight
 * left when the touch ends decides between a click and a cancel.
 */
#include "platform/engine/ui/Widget.h"

#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/ui/ScrollView.h"

namespace lk::engine {

const char* touchEventName(TouchEventType t) {
  switch (t) {
    case TouchEventType::Began:
      return "began";
    case TouchEventType::Moved:
      return "moved";
    case TouchEventType::Ended:
      return "ended";
    case TouchEventType::Canceled:
      return "canceled";
  }
  return "?";
}

Widget::Widget() { setAnchorPoint({0.5, 0.5}); }

void Widget::setTouchEnabled(bool enabled) {
  touchEnabled_ = enabled;
  // The listener is made once and kept. Disabling touch only clears the flag that onTouchBegan
  // checks, so a touch already claimed still runs to its end.
  if (!enabled || listener_) return;
  listener_ = TouchListener::create();
  listener_->internal = true;
  listener_->swallowTouches = swallow_;
  std::weak_ptr<Widget> weak = std::static_pointer_cast<Widget>(shared_from_this());
  listener_->onTouchBegan = [weak](const Touch& t) {
    auto w = weak.lock();
    if (!w || !w->touchEnabled_ || !w->enabled_ || !w->isVisibleInTree()) return false;
    if (!w->hitTest(t.location)) return false;
    w->highlighted_ = true;
    w->pushDownEvent();
    w->shareWithScrollParent(TouchPhase::Began, t);
    return true;
  };
  listener_->onTouchMoved = [weak](const Touch& t) {
    auto w = weak.lock();
    if (!w) return;
    // A touch that leaves and comes back highlights the widget again, unless a scroll view that is
    // dragging clears it below.
    w->highlighted_ = w->hitTest(t.location);
    w->moveEvent();
    w->shareWithScrollParent(TouchPhase::Moved, t);
  };
  listener_->onTouchEnded = [weak](const Touch& t) {
    auto w = weak.lock();
    if (!w) return;
    // Read and cleared before the hooks run, so a callback that asks isHighlighted() already sees
    // the released state.
    const bool on = w->highlighted_;
    w->highlighted_ = false;
    if (on)
      w->releaseUpEvent();
    else
      w->cancelUpEvent();
    w->shareWithScrollParent(TouchPhase::Ended, t);
  };
  listener_->onTouchCancelled = [weak](const Touch& t) {
    auto w = weak.lock();
    if (!w) return;
    w->highlighted_ = false;
    w->cancelUpEvent();
    w->shareWithScrollParent(TouchPhase::Cancelled, t);
  };
  addTouchListener(listener_);
}

void Widget::setSwallowTouches(bool swallow) {
  swallow_ = swallow;
  if (listener_) listener_->swallowTouches = swallow;
}

void Widget::releaseUpEvent() {
  emit(TouchEventType::Ended);
  if (clickCallback_) {
    // The local copy and the strong handle keep the function and the widget alive even if the
    // callback replaces itself or drops the widget.
    ClickCallback cb = clickCallback_;
    auto self = shared_from_this();
    guardedCall([&] { cb(self); });
  }
}

void Widget::emit(TouchEventType type) {
  if (!touchCallback_) return;
  TouchCallback cb = touchCallback_;  // the callback may replace itself
  auto self = shared_from_this();
  guardedCall([&] { cb(self, type); });
}

// The touch and click callbacks are not copied; a clone with touch enabled gets a listener of its
// own.
void Widget::copyWidgetProperties(Widget& to) const {
  to.setSwallowTouches(swallow_);
  to.setTouchEnabled(touchEnabled_);
  to.enabled_ = enabled_;
  to.sizeGiven_ = sizeGiven_;
}

void Widget::setContentSize(Size s) {
  sizeGiven_ = true;
  Node::setContentSize(s);
}

void Widget::adoptImageSize(const std::string& fullPath) {
  auto* d = Director::current();
  if (sizeGiven_ || fullPath.empty() || !d) return;
  const Size s = d->getTextureCache().imageSize(fullPath);
  if (s.width <= 0 || s.height <= 0) return;
  setContentSize(s);
  // The call above marks the size as given; the mark is taken back so that the next image can set
  // the size again.
  sizeGiven_ = false;
}

void Widget::shareWithScrollParent(TouchPhase phase, const Touch& touch) {
  // A scroll view's own touches count as well: a drag on its empty area scrolls it too.
  for (Node::Ptr p = shared_from_this(); p; p = p->getParent()) {
    if (auto sv = std::dynamic_pointer_cast<ScrollView>(p)) {
      sv->interceptTouch(phase, touch, *this);
      // Only the nearest scroll view hears the touch, so an outer one does not move along with a
      // nested one.
      return;
    }
  }
}

std::string Widget::loadImage(ResourceData& slot, const std::string& file, TextureResType type) {
  // Filled in before the lookups, so the record names the requested file even when nothing is
  // found.
  slot = ResourceData{static_cast<int>(type), file, ""};
  auto* d = Director::current();
  if (file.empty() || !d) return {};
  if (type == TextureResType::Plist) {
    slot.plist = d->getSpriteFrameCache().sheetOf(file);
    // The empty path also makes adoptImageSize leave the widget's size alone.
    return {};
  }
  return d->getTextureCache().addImage(file);
}

}  // namespace lk::engine
