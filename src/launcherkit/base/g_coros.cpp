#include "launcherkit/base/g_coros.h"

#include <boost/stacktrace.hpp>
#include <sstream>
#include <vector>

#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace detail {

struct CreationTrace {
  boost::stacktrace::stacktrace frames;
};

[[gnu::noinline]] std::shared_ptr<const CreationTrace> captureCreationTrace() {
  // Only the addresses are taken here; names are looked up if the task ever fails. Only
  // this function's own frame is skipped: `go` and `go_` are templates that are usually
  // inlined, so skipping one more would drop the caller's frame, the one that matters.
  auto t = std::make_shared<CreationTrace>();
  t->frames = boost::stacktrace::stacktrace(1, 32);
  return t;
}

void logPoolError(const CreationTrace& trace) {
  auto e = describeCurrentException();
  logLine(e.message);
  logLine(e.trace);
  std::ostringstream os;
  os << "go trace:stack traceback:";
  for (const auto& f : trace.frames) {
    os << "\n\t" << f.name();
    auto file = f.source_file();
    if (!file.empty()) os << " at " << file << ":" << f.source_line();
  }
  logLine(os.str());
}

namespace {
std::vector<TaskRef>& pool() {
  static std::vector<TaskRef> p;
  return p;
}
}  // namespace

void poolAppend(const TaskRef& task) { pool().push_back(task); }

}  // namespace detail

void gorunResume(const TaskRef& task) {
  std::string err;
  if (!task->resume(&err)) logLine("coroutine.resume error:" + err);
}

void gCoros_PushCo(const TaskRef& task) {
  if (task) detail::poolAppend(task);
}

// One pass: the slots are visited from the last to the first, by the length taken at the
// start, so tasks appended during the pass wait for the next one. A finished task's slot
// is filled with the pool's last task, which this pass does not resume (it was either
// visited already or appended during the pass): removal costs nothing, order is not kept.
void goexec() {
  auto& p = detail::pool();
  if (p.empty()) return;
  for (size_t slot = p.size(); slot-- > 0;) {
    if (slot >= p.size()) continue;
    if (p[slot]->finished()) {
      p[slot] = std::move(p.back());
      p.pop_back();
      continue;
    }
    TaskRef t = p[slot];  // the pool may grow while it runs
    std::string err;
    if (!t->resume(&err)) logLine("coroutine.resume error:" + err);
  }
}

size_t gCoros_Count() { return detail::pool().size(); }

void gCoros_Reset() {
  auto old = std::move(detail::pool());
  detail::pool().clear();
  for (auto& t : old) t->cancel();
}

}  // namespace lk
