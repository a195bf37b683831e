/*
 * Keeps per-frame functions in a map and calls them in key order, working from a copy so that they
 * may register or close entries while a pass runs.
 */
#include "launcherkit/base/g_updates.h"

#include <map>
#include <memory>
#include <vector>

#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {
using Fn = std::shared_ptr<std::function<void()>>;
std::map<std::string, Fn>& updates() {
  static std::map<std::string, Fn> m;
  return m;
}
}  // namespace

void gUpdates_Set(const std::string& key, std::function<void()> fn) {
  auto& m = updates();
  if (m.count(key)) {
    logLine("warning: gUpdates_Set key = " + key + " exists.");
    return;
  }
  m.emplace(key, std::make_shared<std::function<void()>>(std::move(fn)));
}

void gUpdates_Close(const std::string& key) { updates().erase(key); }

void gUpdates_Exec() {
  auto& m = updates();
  // The copied pointers keep a function alive even if it closes its own key during its call.
  std::vector<std::pair<std::string, Fn>> snapshot(m.begin(), m.end());
  for (auto& [key, fn] : snapshot) {
    auto it = m.find(key);
    if (it == m.end() || it->second != fn) continue;  // removed (or replaced) during the pass
    protectedCall(*fn);
  }
}

size_t gUpdates_Count() { return updates().size(); }

void gUpdates_Reset() { updates().clear(); }

}  // namespace lk
