#pragma once
// The start-up shell's utilities (`utils`). This file holds the shell's own task runner;
// the shell's other helpers join it here.
//
// The shell runner exists before the launcher package is loaded and serves the start-up
// shell, the navigation fetch and a few shell functions used later. It is not the package's
// pool: it is driven by its own engine scheduler entry every 0.01 s, its tasks take no
// arguments, and an error in one of its tasks goes to the global error handler `Traceback`
// (logged and reported), where a pooled task's error is only logged.
//
// Contract:
// - `go(handler)` appends a task that calls `handler()` at its first resume, which comes with
//   the next tick; when no shell scheduler entry exists it creates one (every 0.01 s).
//   `handler` may be a plain function or a coroutine returning a Task.
// - `on_tick()` visits the list from its last task to its first (length taken at the start):
//   a finished task is removed (order kept), any other is resumed once. When the list is
//   empty after the pass it logs "co is empty, kill scheduler" and removes its entry, so the
//   entry stops one tick after the last task finished and the next `go` makes a new one.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/Task.h"
#include "runtime/Traceback.h"

namespace lk::utils {

namespace detail {

// Runs the handler; an error leaving it goes to the global error handler and ends the task.
template <class F>
Task<void> shellBody(F fn) {
  try {
    using R = decltype(fn());
    if constexpr (IsTask<R>::value)
      (void)co_await fn();
    else
      fn();
  } catch (...) {
    auto e = describeCurrentException();
    Traceback(e.message, e.trace);
  }
}

void append(TaskRef task);

}  // namespace detail

template <class F>
TaskRef go(F&& handler) {
  auto task = std::make_shared<TaskState>(detail::shellBody(std::forward<F>(handler)));
  detail::append(task);
  return task;
}

void on_tick();

// `req_http_data(url, on_success, on_failed)`: an asynchronous HTTP GET of `url` asking for a
// JSON response, with a time-out of 4 s. Its completion runs under the global error handler:
// ready state 4 with a status from 200 to 206 calls `on_success(body)`, anything else
// `on_failed()` when one is given. Returns at once.
//
// Callers go through the function held in the utils table, which a patch may swap for a
// filter of its own and later put back (`get_req_http_data`, `set_req_http_data`); the
// shell's own request is `shell_req_http_data`.
using HttpSuccessFn = std::function<void(const std::string& body)>;
using HttpFailedFn = std::function<void()>;
using ReqHttpDataFn = std::function<void(const std::string& url, const HttpSuccessFn& on_success,
                                         const HttpFailedFn& on_failed)>;
void req_http_data(const std::string& url, const HttpSuccessFn& on_success,
                   const HttpFailedFn& on_failed = {});
void shell_req_http_data(const std::string& url, const HttpSuccessFn& on_success,
                         const HttpFailedFn& on_failed);
ReqHttpDataFn get_req_http_data();
// An empty function puts the shell's own request back.
void set_req_http_data(ReqHttpDataFn fn);

// For tests and the end of the app: the shell list's length, whether its scheduler entry
// exists, and dropping both (every task is cancelled).
size_t shellTaskCount();
bool hasShellScheduler();
void resetShellTasks();

}  // namespace lk::utils
