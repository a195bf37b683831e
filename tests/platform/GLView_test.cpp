// The view's no-border policy and the visible size it hands to the Director.
#include "platform/engine/GLView.h"

#include <gtest/gtest.h>

#include "platform/Host.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

class GLViewTest : public test::LoopTest {};

TEST_F(GLViewTest, NoBorderCoversTheFrameAndShowsFrameOverScale) {
  struct Case {
    Size frame, design, visible;
  };
  const Case cases[] = {
      {{1280, 720}, {1280, 720}, {1280, 720}},
      {{2400, 1080}, {1600, 720}, {1600, 720}},  // same shape
      {{2400, 1080}, {1280, 720}, {1280, 576}},  // wider frame: cut at top and bottom
      {{1024, 768}, {1280, 720}, {960, 720}},    // narrower frame: cut at the sides
      {{460.8, 819.2}, {720, 1280}, {720, 1280}},
  };
  auto& director = host().director;
  for (const auto& c : cases) {
    director.getOpenGLView().setFrameSize(c.frame.width, c.frame.height);
    director.getOpenGLView().setDesignResolutionSize(c.design.width, c.design.height,
                                                     ResolutionPolicy::NO_BORDER);
    EXPECT_DOUBLE_EQ(director.getVisibleSize().width, c.visible.width) << c.frame.width;
    EXPECT_DOUBLE_EQ(director.getVisibleSize().height, c.visible.height) << c.frame.width;
    EXPECT_EQ(director.getWinSize(), c.design);
  }
}

}  // namespace
}  // namespace lk::engine
