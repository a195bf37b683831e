#pragma once
// Heavy work off the frame thread: one worker thread that runs jobs in order, and whose
// results come back on the frame thread in the host loop's completion phase.
//
// Contract:
// - `post(work, done)`: `work` runs on the worker and must touch only what it owns (its
//   captures by value, the file system); `done` runs later on the frame thread with the
//   work's result, unless the queue was destroyed first.
// - Destroying the queue stops it: queued jobs are dropped, the running one is finished
//   (its `done` is not called), the thread is joined. `stopping()` lets a long job end early.
// - `idle()` is true when no job is queued, running or waiting for its `done`.
// - While jobs run, `waitForIo` (IoWait.h) wakes as soon as one finishes, so unpaced frames
//   wait for the worker instead of spinning.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/HostLoop.h"
#include "platform/IoWait.h"

namespace lk::assets {

class WorkQueue {
 public:
  WorkQueue();
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  template <class R>
  void post(std::function<R()> work, std::function<void(R)> done) {
    auto result = std::make_shared<R>();
    postRaw([work = std::move(work), result] { *result = work(); },
            [done = std::move(done), result] { done(std::move(*result)); });
  }
  void postRaw(std::function<void()> work, std::function<void()> done);

  bool idle() const;
  bool stopping() const;

  // Runs the `done` of every finished job; the host loop calls it each frame.
  void deliver();

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  void run();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queued_;
  std::deque<std::function<void()>> finished_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostLoop* loop_ = nullptr;
  HostLoop::SourceId source_ = 0;
  int wakeFd_ = -1;  // an eventfd the worker signals when a job finished
  IoWaitRegistration ioWait_;
};

// Blocks until no job of any queue is queued or running, at most `maxSeconds` of real time;
// returns whether that point was reached. Tests call it between frames so that work on the
// worker threads is done before the next frame looks for it, however busy the machine is.
bool waitForIdleWorkers(double maxSeconds);

}  // namespace lk::assets
