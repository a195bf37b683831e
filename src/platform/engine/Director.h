#pragma once
// The Director runs one scene at a time and owns the engine scheduler.
//
// `runWithScene`/`replaceScene` take effect at once here (there is no transition); the old
// scene gets its exit events before the new one its enter events. `end()` asks the host to
// stop after the current frame. Work deferred with `defer` runs in the host loop's deferred
// phase, after the frame hook, so tree changes requested while the tree is being walked
// happen at a known point.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/GLView.h"
#include "platform/engine/Node.h"
#include "platform/engine/Scheduler.h"
#include "platform/engine/Types.h"

namespace lk::engine {

class Director {
 public:
  Director() = default;
  Director(const Director&) = delete;
  Director& operator=(const Director&) = delete;
  ~Director();

  void runWithScene(std::shared_ptr<Scene> scene);
  void replaceScene(std::shared_ptr<Scene> scene);
  std::shared_ptr<Scene> getRunningScene() const { return running_; }

  void end() { ended_ = true; }
  bool isEnded() const { return ended_; }

  Scheduler& getScheduler() { return scheduler_; }

  Size getVisibleSize() const { return visibleSize_; }
  void setVisibleSize(Size s) { visibleSize_ = s; }
  // The view's frame size and design resolution; changing them sets the visible size.
  GLView& getOpenGLView() { return view_; }
  Size getWinSize() const { return view_.getDesignResolutionSize(); }

  void defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  void flushDeferred();
  size_t deferredCount() const { return deferred_.size(); }

 private:
  std::shared_ptr<Scene> running_;
  Scheduler scheduler_;
  Size visibleSize_{1280, 720};
  GLView view_{[this](Size visible) { visibleSize_ = visible; }};
  bool ended_ = false;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace lk::engine
