#pragma once
// The scroll view: a panel whose children lie on a scrollable area, the inner container,
// which may be larger than the view. The view shows its children only inside its own
// rectangle, and a touch outside it reaches none of them.
//
// Children are placed in the inner container's space: its origin is its bottom-left corner.
// At rest the inner container's top-left corner lies on the view's top-left corner (vertical)
// or its left edge on the view's left edge (horizontal). A drag (a touch that moves more than
// `kDragThreshold` along a scroll direction, on the view or on a widget inside it) moves the
// inner container with the touch, within its bounds: never past its first or last edge. An
// inner container smaller than the view counts as the view's size, so it does not scroll.
#include <memory>
#include <optional>

#include "platform/engine/Touch.h"
#include "platform/engine/ui/Layout.h"

namespace lk::engine {

class ScrollView : public Layout {
 public:
  enum class Direction { None, Vertical, Horizontal, Both };
  // How far a touch moves, in design units, before it becomes a drag.
  static constexpr double kDragThreshold = 8;

  static std::shared_ptr<ScrollView> create();
  std::string kind() const override { return "ScrollView"; }

  void setDirection(Direction d) { direction_ = d; }
  Direction getDirection() const { return direction_; }
  void setInnerContainerSize(Size s) { inner_ = s; }
  Size getInnerContainerSize() const { return inner_; }
  void setBounceEnabled(bool on) { bounce_ = on; }
  bool isBounceEnabled() const { return bounce_; }

  // Where the inner container's bottom-left corner lies in the view.
  Vec2 getInnerContainerPosition() const;
  Vec2 getChildrenOrigin() const override { return getInnerContainerPosition(); }
  bool clipsChildren() const override { return true; }

  // Moves the inner container by `delta` (as a drag by that much would), within its bounds.
  void scrollContent(Vec2 delta);
  void jumpToTop();
  void jumpToBottom();
  // How far the view is scrolled from its resting place (both parts 0 or more).
  Vec2 getScrolled() const;

  // A touch event of this view or of a widget inside it (Widget.h).
  void interceptTouch(TouchPhase phase, const Touch& touch, Widget& sender);
  bool isDragging() const { return drag_ && drag_->dragging; }

 protected:
  Ptr cloneSelf() const override;
  void copyScrollProperties(ScrollView& to) const;

 private:
  bool scrollsX() const { return direction_ == Direction::Horizontal || direction_ == Direction::Both; }
  bool scrollsY() const { return direction_ == Direction::Vertical || direction_ == Direction::Both; }
  Vec2 maxScroll() const;
  struct Drag {
    int id;
    Vec2 start;
    Vec2 last;
    bool dragging;
  };
  Direction direction_ = Direction::Vertical;
  Size inner_;
  bool bounce_ = false;
  Vec2 scrolled_;  // x: how far left the content moved; y: how far up
  std::optional<Drag> drag_;
};

}  // namespace lk::engine
