/*
 * Turns a module's value into a global, logging instead of raising when the module cannot be
 * loaded or offers no maker.
 */
#include "launcherkit/NewGlobal.h"

#include <any>

#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

bool MakeGlobalFromModule(const std::string& module, const std::string& slot) {
  auto& m = modules();
  if (!m.canLoad(module)) {
    print("module not found, " + slot + " is not set:", module);
    return false;
  }
  const std::any& value = m.require(module);
  if (auto make = std::any_cast<NewGlobal>(&value); make && *make) {
    (*make)(slot);
    return true;
  }
  // A slot filled before this call counts as well, not just one the module set while loading.
  if (env().has(slot)) return true;
  print("module gives no class for " + slot + ":", module);
  return false;
}

}  // namespace lk
