#include "bootstrap/utils.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "runtime/Log.h"

namespace lk::utils {

namespace {

struct ShellRunner {
  std::vector<TaskRef> tasks;
  std::optional<engine::Scheduler::EntryId> entry;
};

ShellRunner& runner() {
  static ShellRunner r;
  return r;
}

constexpr double kTickSecs = 0.01;

}  // namespace

void detail::append(TaskRef task) {
  auto& r = runner();
  r.tasks.push_back(std::move(task));
  if (!r.entry)
    r.entry = host().director.getScheduler().schedule([](double) { on_tick(); }, kTickSecs);
}

void on_tick() {
  auto& r = runner();
  // From the last task to the first: a removal closes up only the slots behind the one
  // being visited, which this pass has seen already, and tasks added during the pass lie
  // beyond the length taken at the start.
  for (size_t i = r.tasks.size(); i-- > 0;) {
    if (i >= r.tasks.size()) continue;  // the list was dropped by a task
    if (r.tasks[i]->finished()) {
      r.tasks.erase(r.tasks.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    TaskRef t = r.tasks[i];  // the list may grow while it runs
    std::string err;
    if (!t->resume(&err)) logLine("coroutine.resume error:" + err);
  }
  if (r.tasks.empty() && r.entry) {
    logLine("co is empty, kill scheduler");
    host().director.getScheduler().unschedule(*r.entry);
    r.entry.reset();
  }
}

size_t shellTaskCount() { return runner().tasks.size(); }

bool hasShellScheduler() { return runner().entry.has_value(); }

void resetShellTasks() {
  auto& r = runner();
  auto old = std::move(r.tasks);
  r.tasks.clear();
  for (auto& t : old) t->cancel();
  if (r.entry) host().director.getScheduler().unschedule(*r.entry);
  r.entry.reset();
}

}  // namespace lk::utils
