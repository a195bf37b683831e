#pragma once
// The scroll view: a panel whose children lie on a scrollable area, the inner container,
// which may be larger than the view. Headless there is no dragging; the inner container's
// size is kept for the code that lays children out.
#include <memory>

#include "platform/engine/ui/Layout.h"

namespace lk::engine {

class ScrollView : public Layout {
 public:
  enum class Direction { None, Vertical, Horizontal, Both };

  static std::shared_ptr<ScrollView> create();
  std::string kind() const override { return "ScrollView"; }

  void setDirection(Direction d) { direction_ = d; }
  Direction getDirection() const { return direction_; }
  void setInnerContainerSize(Size s) { inner_ = s; }
  Size getInnerContainerSize() const { return inner_; }
  void setBounceEnabled(bool on) { bounce_ = on; }
  bool isBounceEnabled() const { return bounce_; }

 protected:
  Ptr cloneSelf() const override;
  void copyScrollProperties(ScrollView& to) const;

 private:
  Direction direction_ = Direction::Vertical;
  Size inner_;
  bool bounce_ = false;
};

}  // namespace lk::engine
