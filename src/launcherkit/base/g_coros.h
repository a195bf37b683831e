#pragma once
// The package's task pool: every task of the launcher package runs here, resumed once per
// frame by the frame pump (`goexec`).
//
// `go(fn, args...)` makes a task that calls `fn(args...)` at its first resume, which comes
// with the next `goexec`. `fn` may be a coroutine (returning a Task) or a plain function.
// An error that leaves the task ends it and writes three log lines: the message, the stack
// trace at the error, and "go trace:" with the stack trace of the `go` call. It is not
// reported to the statistics collector.
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/Task.h"

namespace lk {

namespace detail {

struct CreationTrace;
std::shared_ptr<const CreationTrace> captureCreationTrace();
void logPoolError(const CreationTrace& trace);

template <class F, class Tuple>
Task<void> poolBody(F fn, Tuple args, std::shared_ptr<const CreationTrace> trace) {
  try {
    using R = decltype(std::apply(fn, args));
    if constexpr (IsTask<R>::value)
      (void)co_await std::apply(fn, args);
    else
      std::apply(fn, args);
  } catch (...) {
    logPoolError(*trace);
  }
}

void poolAppend(const TaskRef& task);

}  // namespace detail

template <class F, class... A>
TaskRef go_(std::string name, F&& fn, A&&... args) {
  auto body = detail::poolBody(std::forward<F>(fn), std::make_tuple(std::forward<A>(args)...),
                               detail::captureCreationTrace());
  auto task = std::make_shared<TaskState>(std::move(body), std::move(name));
  detail::poolAppend(task);
  return task;
}

template <class F, class... A>
TaskRef go(F&& fn, A&&... args) {
  return go_(std::string(), std::forward<F>(fn), std::forward<A>(args)...);
}

// One resume of `task`; a failed resume is logged as "coroutine.resume error:" + message.
void gorunResume(const TaskRef& task);

// `go`, then one resume at once: the task runs up to its first yield before this returns.
template <class F, class... A>
TaskRef gorun(F&& fn, A&&... args) {
  TaskRef task = go(std::forward<F>(fn), std::forward<A>(args)...);
  gorunResume(task);
  return task;
}

// Appends an existing task (resumed once by its maker) to the pool.
void gCoros_PushCo(const TaskRef& task);
// One pass over the pool (see g_coros.cpp for its order).
void goexec();
// How many tasks the pool holds, finished ones not yet removed included.
size_t gCoros_Count();
// Cancels and drops every task: the end of the app, or the end of a test.
void gCoros_Reset();

}  // namespace lk
