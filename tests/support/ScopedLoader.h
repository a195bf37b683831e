#pragma once
// A module loader that a test registers for one scope.
//
// A loader a test registers often refers to the test's own variables; left registered, the
// next test that loads the module would run it against a dead stack frame. A ScopedLoader
// puts the loader in place for its lifetime and, however the scope ends (an ASSERT that
// returns early included), forgets the module's loaded value and puts back whatever loader
// was registered for the name before, so the next test finds the registry as this one did.
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/ModuleCache.h"

namespace lk::test {

class ScopedLoader {
 public:
  ScopedLoader(std::string name, ModuleCache::Loader loader);
  ~ScopedLoader();
  ScopedLoader(const ScopedLoader&) = delete;
  ScopedLoader& operator=(const ScopedLoader&) = delete;

  // ScopedLoaders alive now; LoopTest checks at the end of each test that none is.
  static size_t liveCount();

 private:
  std::string name_;
  std::optional<ModuleCache::Loader> previous_;
};

}  // namespace lk::test
