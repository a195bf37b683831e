/*
 * Turns drags and calls into a scroll offset and derives the inner container's position from it.
 * The offset runs from 0 to the overflow of the inner size over the view; since either size can
 * change later, readers use getScrolled(), which clamps again, and not the raw field. Widgets pass
 * their touches to interceptTouch, which follows one touch by its id and feeds its steps to
 * scrollContent.
 */
#include "platform/engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace lk::engine {

std::shared_ptr<ScrollView> ScrollView::create() {
  auto v = std::make_shared<ScrollView>();
  v->setTouchEnabled(true);
  return v;
}

Vec2 ScrollView::maxScroll() const {
  const Size view = getContentSize();
  return {std::max(0.0, inner_.width - view.width), std::max(0.0, inner_.height - view.height)};
}

Vec2 ScrollView::getScrolled() const {
  const Vec2 m = maxScroll();
  return {std::clamp(scrolled_.x, 0.0, m.x), std::clamp(scrolled_.y, 0.0, m.y)};
}

Vec2 ScrollView::getInnerContainerPosition() const {
  const Size view = getContentSize();
  const Vec2 s = getScrolled();
  const double innerHeight = std::max(inner_.height, view.height);
  // With a view 100 high and an inner height of 300, y is -200 at rest, which puts the top edges
  // level, and 0 when scrolled by the full 200.
  return {-s.x, view.height - innerHeight + s.y};
}

void ScrollView::scrollContent(Vec2 delta) {
  const Vec2 now = getScrolled();
  const Vec2 m = maxScroll();
  if (scrollsX()) scrolled_.x = std::clamp(now.x - delta.x, 0.0, m.x);
  // The signs differ by axis: content moves left for a negative x but up for a positive y, and
  // both raise the offset.
  if (scrollsY()) scrolled_.y = std::clamp(now.y + delta.y, 0.0, m.y);
}

void ScrollView::jumpToTop() { scrolled_.y = 0; }
void ScrollView::jumpToBottom() { scrolled_.y = maxScroll().y; }

void ScrollView::interceptTouch(TouchPhase phase, const Touch& touch, Widget& sender) {
  switch (phase) {
    case TouchPhase::Began:
      // A newly begun touch replaces the tracked one, whose later moves are then ignored.
      drag_ = Drag{touch.id, touch.location, touch.location, false};
      return;
    case TouchPhase::Moved: {
      if (!drag_ || drag_->id != touch.id) return;
      const double dx = touch.location.x - drag_->start.x;
      const double dy = touch.location.y - drag_->start.y;
      if (!drag_->dragging && ((scrollsX() && std::abs(dx) > kDragThreshold) ||
                               (scrollsY() && std::abs(dy) > kDragThreshold)))
        drag_->dragging = true;
      if (!drag_->dragging) return;
      // Until the drag starts, last stays at the start point, so the first step covers the whole
      // way: moves to 5 and then 9 units scroll by 9 at once.
      scrollContent({touch.location.x - drag_->last.x, touch.location.y - drag_->last.y});
      drag_->last = touch.location;
      // Repeated on each drag move, because the widget's move handler sets the highlight again by
      // hit test just before calling here.
      sender.loseTouchToDrag();
      return;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      if (drag_ && drag_->id == touch.id) drag_.reset();
      return;
  }
}

void ScrollView::copyScrollProperties(ScrollView& to) const {
  copyLayoutProperties(to);
  to.direction_ = direction_;
  to.inner_ = inner_;
  to.bounce_ = bounce_;
}

Node::Ptr ScrollView::cloneSelf() const {
  auto v = std::make_shared<ScrollView>();
  // The offset and any drag are not copied, so a clone starts at rest.
  copyScrollProperties(*v);
  return v;
}

}  // namespace lk::engine
