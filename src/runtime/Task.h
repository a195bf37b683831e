#pragma once
// Tasks: the launcher's coroutines.
//
// A `Task<T>` is a lazy C++20 coroutine. Awaiting it from another coroutine runs it inline
// until it finishes; its result (or its exception) arrives at the `co_await`. A chain of
// awaiting coroutines is driven by one `TaskState`, which a runner (the package's pool, the
// shell's list, a UI state switch) resumes once per frame or tick. `co_await yield()` inside
// any coroutine of the chain suspends the whole chain until the runner's next resume.
//
// Contract:
// - A TaskState is resumed by one runner at a time; resuming one that is running fails
//   with "cannot resume non-suspended coroutine", one that has finished with "cannot resume
//   dead coroutine", and neither changes anything.
// - `cancel()` destroys the chain's frames (running their destructors) at once, or right
//   after the current step when called from inside the task itself; a cancelled task counts
//   as finished.
// - A function that yields, or runs only inside a task, returns a Task, so the compiler
//   keeps it out of plain code.
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace lk {

class TaskState;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::Promise<T> {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return static_cast<bool>(h_); }
  bool done() const { return !h_ || h_.done(); }

  // Awaiting runs the task inline; the awaiting coroutine continues when it finishes.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

  // For runners: hands the coroutine over; the caller destroys it.
  Handle release() { return std::exchange(h_, {}); }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// One running chain of coroutines, as a runner sees it.
class TaskState {
 public:
  // Takes over the chain's outermost coroutine.
  explicit TaskState(Task<void> task, std::string name = {});
  ~TaskState();
  TaskState(const TaskState&) = delete;
  TaskState& operator=(const TaskState&) = delete;

  // One step: runs the chain up to its next yield or its end. Returns false, with the
  // message named in the contract above in `error`, when the task is running or has finished.
  bool resume(std::string* error = nullptr);
  bool finished() const;
  bool running() const { return running_; }
  // The error the outermost coroutine ended with, if it ended so.
  std::exception_ptr error() const;
  void cancel();
  const std::string& name() const { return name_; }

  // The TaskState being resumed right now, or nullptr outside any task.
  static TaskState* current();
  // How many TaskStates exist: tests check that nothing is left alive.
  static size_t liveCount() { return live_; }

  // Used by the yield awaiter: the coroutine to resume at the next step.
  void setLeaf(std::coroutine_handle<> h) { leaf_ = h; }

 private:
  void destroy();
  std::string name_;
  Task<void>::Handle root_;
  std::coroutine_handle<> leaf_;
  bool running_ = false;
  bool cancelRequested_ = false;
  bool cancelled_ = false;
  static inline size_t live_ = 0;
};

using TaskRef = std::shared_ptr<TaskState>;

// Whether a callable's result is a Task: runners accept plain functions and coroutines alike.
template <class R>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

// `co_await yield()` gives up the rest of this step; the runner resumes the task next time.
// Awaiting it outside a task is a programmer error and throws std::logic_error.
struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};
inline YieldAwaiter yield() { return {}; }

}  // namespace lk
