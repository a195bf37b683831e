#include "platform/engine/Director.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/engine/EngineHooks.h"

namespace lk::engine {

namespace {
Director* gCurrent = nullptr;
}

Director::Director() {
  gCurrent = this;
  scheduler_.setFrameSystems([this] { frameSystems(); });
}

Director::~Director() {
  // Exit handlers that run from here must not reach a Director that is going away.
  if (gCurrent == this) gCurrent = nullptr;
  touches_.cancelAll();
  if (running_ && running_->isRunning()) running_->onExit();
}

Director* Director::current() { return gCurrent; }

void Director::runWithScene(std::shared_ptr<Scene> scene) { replaceScene(std::move(scene)); }

void Director::replaceScene(std::shared_ptr<Scene> scene) {
  touches_.cancelAll();
  auto old = running_;
  running_ = std::move(scene);
  if (running_) running_->setContentSize(visibleSize_);
  if (old && old->isRunning()) old->onExit();
  if (running_ && !running_->isRunning()) running_->onEnter();
  if (old) retire(old);
}

void Director::flushDeferred() {
  // Work deferred by deferred work runs in the next frame, so one flush always ends.
  auto batch = std::move(deferred_);
  deferred_.clear();
  for (auto& fn : batch) guardedCall(fn);
  auto retired = std::move(retired_);
  retired_.clear();
  retired.clear();  // may run destructors that retire more nodes; those wait a frame
}

void Director::addUpdateNode(const Node::Ptr& node) {
  for (const auto& w : updateNodes_)
    if (w.lock() == node) return;
  updateNodes_.push_back(node);
}

size_t Director::updateNodeCount() const {
  return static_cast<size_t>(std::count_if(updateNodes_.begin(), updateNodes_.end(), [](auto& w) {
    auto n = w.lock();
    return n && n->isUpdateScheduled();
  }));
}

void Director::frameSystems() {
  const int64_t now = clock().steadyMs();
  const double dt = lastUpdateMs_ < 0 ? 0.0 : static_cast<double>(now - lastUpdateMs_) / 1000.0;
  lastUpdateMs_ = now;
  actions_.update();
  // Nodes whose update is scheduled during this pass start with the next frame.
  auto nodes = updateNodes_;
  for (const auto& w : nodes) {
    auto n = w.lock();
    if (n && n->isRunning() && n->isUpdateScheduled()) n->runUpdate(dt);
  }
  std::erase_if(updateNodes_, [](const Node::WeakPtr& w) {
    auto n = w.lock();
    return !n || !n->isUpdateScheduled();
  });
}

}  // namespace lk::engine
