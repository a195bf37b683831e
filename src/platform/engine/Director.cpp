#include "platform/engine/Director.h"

namespace lk::engine {

Director::~Director() {
  if (running_ && running_->isRunning()) running_->onExit();
}

void Director::runWithScene(std::shared_ptr<Scene> scene) { replaceScene(std::move(scene)); }

void Director::replaceScene(std::shared_ptr<Scene> scene) {
  auto old = running_;
  running_ = std::move(scene);
  if (old && old->isRunning()) old->onExit();
  if (running_ && !running_->isRunning()) running_->onEnter();
}

void Director::flushDeferred() {
  // Work deferred by deferred work runs in the next frame, so one flush always ends.
  auto batch = std::move(deferred_);
  deferred_.clear();
  for (auto& fn : batch) fn();
}

}  // namespace lk::engine
