#include "platform/engine/ui/Widget.h"

#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"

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
    return true;
  };
  listener_->onTouchMoved = [weak](const Touch& t) {
    auto w = weak.lock();
    if (!w) return;
    w->highlighted_ = w->hitTest(t.location);
    w->moveEvent();
  };
  listener_->onTouchEnded = [weak](const Touch&) {
    auto w = weak.lock();
    if (!w) return;
    const bool on = w->highlighted_;
    w->highlighted_ = false;
    if (on)
      w->releaseUpEvent();
    else
      w->cancelUpEvent();
  };
  listener_->onTouchCancelled = [weak](const Touch&) {
    auto w = weak.lock();
    if (!w) return;
    w->highlighted_ = false;
    w->cancelUpEvent();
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

void Widget::copyWidgetProperties(Widget& to) const {
  to.setSwallowTouches(swallow_);
  to.setTouchEnabled(touchEnabled_);
  to.enabled_ = enabled_;
}

std::string Widget::loadImage(ResourceData& slot, const std::string& file, TextureResType type) {
  slot = ResourceData{static_cast<int>(type), file, ""};
  auto* d = Director::current();
  if (file.empty() || !d) return {};
  if (type == TextureResType::Plist) {
    slot.plist = d->getSpriteFrameCache().sheetOf(file);
    return {};
  }
  return d->getTextureCache().addImage(file);
}

}  // namespace lk::engine
