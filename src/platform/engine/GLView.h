#pragma once
// The view: the frame size (the window or screen, in points) and the design resolution the
// scene is laid out in, with the policy that maps one onto the other.
//
// With the no-border policy the design area is scaled by the larger of the two ratios
// frame / design, so it covers the frame and is cut at two edges; the visible size is the
// part of the design area that the frame shows: frame / that scale. Every change of either
// size hands the new visible size to the owner (the Director), so layouts that read the
// visible size see the view as it is.
#include <functional>

#include "platform/engine/Types.h"

namespace lk::engine {

enum class ResolutionPolicy { NO_BORDER };

class GLView {
 public:
  explicit GLView(std::function<void(Size visible)> onVisibleSize)
      : onVisibleSize_(std::move(onVisibleSize)) {}

  Size getFrameSize() const { return frame_; }
  void setFrameSize(double width, double height);
  // The design resolution: the Director's window size.
  Size getDesignResolutionSize() const { return design_; }
  void setDesignResolutionSize(double width, double height, ResolutionPolicy policy);
  Size getVisibleSize() const;

 private:
  void changed();
  std::function<void(Size)> onVisibleSize_;
  Size frame_{1280, 720};
  Size design_{1280, 720};
  ResolutionPolicy policy_ = ResolutionPolicy::NO_BORDER;
};

}  // namespace lk::engine
