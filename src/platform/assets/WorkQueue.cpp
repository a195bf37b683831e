/*
 * Carries a job to a worker thread, started at the first post, and its callback back to the host
 * loop. postRaw queues under mu_, run does the work with the lock released and moves the callback
 * to finished_, and deliver empties that list. A separate mutex guards a count of jobs across all
 * queues; it is taken while mu_ is held, so code holding it must not take mu_.
 */
#include "platform/assets/WorkQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/Host.h"

namespace lk::assets {

namespace {
// Jobs queued or running in any queue, for waitForIdleWorkers.
std::mutex gCountMutex;
std::condition_variable gCountCv;
size_t gActiveJobs = 0;

void countJobs(long delta) {
  {
    std::lock_guard lock(gCountMutex);
    gActiveJobs = static_cast<size_t>(static_cast<long>(gActiveJobs) + delta);
  }
  gCountCv.notify_all();
}
}  // namespace

bool waitForIdleWorkers(double maxSeconds) {
  std::unique_lock lock(gCountMutex);
  return gCountCv.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                           [] { return gActiveJobs == 0; });
}

WorkQueue::WorkQueue() {
  loop_ = &host().loop;
  source_ = loop_->addCompletionSource("assets.work", [this] { deliver(); });
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Results already waiting turn the wait into a plain check. The descriptor is added only while
  // there is work, so an idle queue gives the wait nothing to watch.
  ioWait_ = IoWaitRegistration([this](std::vector<pollfd>& fds, int& timeoutMs) {
    std::lock_guard lock(mu_);
    if (!finished_.empty()) {
      timeoutMs = 0;
    } else if ((busy_ || !queued_.empty()) && wakeFd_ >= 0) {
      fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    }
  });
}

WorkQueue::~WorkQueue() {
  *alive_ = false;
  size_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    dropped = queued_.size();
    queued_.clear();
  }
  // The worker will not see the dropped jobs, so they leave the count here; run() still subtracts
  // the one it is working on.
  countJobs(-static_cast<long>(dropped));
  cv_.notify_all();
  // The join comes before the close below, because run() writes to wakeFd_ after its last job.
  if (thread_.joinable()) thread_.join();
  ioWait_ = IoWaitRegistration();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  // A test may have replaced the host since; its loop does not know this source.
  if (loop_ == &host().loop) loop_->removeCompletionSource(source_);
}

void WorkQueue::postRaw(std::function<void()> work, std::function<void()> done) {
  {
    std::lock_guard lock(mu_);
    queued_.push_back(Job{std::move(work), std::move(done)});
    // Counted while mu_ is held, so the worker cannot take the job and subtract it first, which
    // would wrap the unsigned count.
    countJobs(1);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

bool WorkQueue::idle() const {
  std::lock_guard lock(mu_);
  return queued_.empty() && finished_.empty() && !busy_;
}

bool WorkQueue::stopping() const {
  std::lock_guard lock(mu_);
  return stop_;
}

void WorkQueue::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !queued_.empty(); });
    if (stop_) return;
    Job job = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    job.work();
    lock.lock();
    busy_ = false;
    if (!stop_) finished_.push_back(std::move(job.done));
    countJobs(-1);
    if (wakeFd_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (stop_) return;
  }
}

void WorkQueue::deliver() {
  // A `done` may destroy this queue (its owner reacting to the result): the token outlives
  // it and tells the loop to stop touching members.
  std::shared_ptr<bool> alive = alive_;
  if (wakeFd_ >= 0) {
    uint64_t count = 0;
    // One read resets the eventfd's counter, however many jobs have signalled.
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
  }
  while (*alive) {
    std::function<void()> done;
    {
      std::lock_guard lock(mu_);
      if (finished_.empty()) return;
      done = std::move(finished_.front());
      finished_.pop_front();
    }
    // Called without mu_, so it can post another job here or destroy the queue, both of which take
    // that lock.
    done();
  }
}

}  // namespace lk::assets
