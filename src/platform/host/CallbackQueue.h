#pragma once
// Deliveries from the host to the scripts' callbacks.
//
// A host answers "later, on the main thread": a delivery posted for N frames (at least 1)
// runs in the completion phase of the frame N frames after the current one, so it never
// runs inside the call that asked for it, nor in the same frame. Deliveries due in one frame
// run in the order they were posted; a delivery that posts another one sends it to a later
// frame. The queue polls itself as a completion source of the host loop from its first post.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lk::bridge {

class CallbackQueue {
 public:
  CallbackQueue() = default;
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

  void post(int frames, std::function<void()> delivery);
  // Runs every delivery that is due at the clock's current frame.
  void deliverDue();
  size_t pending() const { return items_.size(); }
  // Forgets every delivery not yet made.
  void clear() { items_.clear(); }

 private:
  struct Item {
    uint64_t dueFrame;
    std::function<void()> delivery;
  };
  std::vector<Item> items_;
  bool attached_ = false;
};

}  // namespace lk::bridge
