#include "runtime/Task.h"

#include <stdexcept>

namespace lk {

namespace {
TaskState* gCurrent = nullptr;
}

TaskState::TaskState(Task<void> task, std::string name) : name_(std::move(name)) {
  root_ = task.release();
  leaf_ = root_;
  ++live_;
}

TaskState::~TaskState() {
  destroy();
  --live_;
}

TaskState* TaskState::current() { return gCurrent; }

void TaskState::destroy() {
  // Destroying the outermost frame destroys the awaited Task objects it holds, and with
  // them every inner frame of the chain.
  if (root_) root_.destroy();
  root_ = {};
  leaf_ = {};
}

bool TaskState::finished() const { return cancelled_ || !root_ || root_.done(); }

std::exception_ptr TaskState::error() const {
  if (!root_ || !root_.done()) return nullptr;
  return root_.promise().error;
}

bool TaskState::resume(std::string* error) {
  if (running_) {
    if (error) *error = "cannot resume non-suspended coroutine";
    return false;
  }
  if (finished()) {
    if (error) *error = "cannot resume dead coroutine";
    return false;
  }
  running_ = true;
  TaskState* outer = gCurrent;
  gCurrent = this;
  auto leaf = leaf_;
  leaf.resume();
  gCurrent = outer;
  running_ = false;
  if (cancelRequested_) {
    cancelled_ = true;
    destroy();
  }
  return true;
}

void TaskState::cancel() {
  if (finished()) return;
  if (running_) {
    cancelRequested_ = true;  // cannot destroy a frame that is executing; done after this step
    return;
  }
  cancelled_ = true;
  destroy();
}

void YieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  TaskState* t = TaskState::current();
  if (!t) throw std::logic_error("yield outside a task");
  t->setLeaf(h);
}

}  // namespace lk
