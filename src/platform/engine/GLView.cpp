/*
 * Keeps the frame and design sizes and reports the new visible size after either is set.
 */
#include "platform/engine/GLView.h"

#include <algorithm>

namespace lk::engine {

void GLView::setFrameSize(double width, double height) {
  frame_ = {width, height};
  changed();
}

void GLView::setDesignResolutionSize(double width, double height, ResolutionPolicy policy) {
  design_ = {width, height};
  policy_ = policy;
  changed();
}

Size GLView::getVisibleSize() const {
  if (design_.width <= 0 || design_.height <= 0 || frame_.width <= 0 || frame_.height <= 0)
    return design_;
  // A 1280x720 design in a 1000x1000 frame scales by 1000/720, the larger ratio, so 720x720 of it
  // is visible.
  const double scale = std::max(frame_.width / design_.width, frame_.height / design_.height);
  return {frame_.width / scale, frame_.height / scale};
}

void GLView::changed() {
  if (onVisibleSize_) onVisibleSize_(getVisibleSize());
}

}  // namespace lk::engine
