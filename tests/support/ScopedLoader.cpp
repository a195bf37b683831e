/*
 * Swaps a loader in and out of the module registry and counts the swaps still in force.
 */
#include "support/ScopedLoader.h"

namespace lk::test {

namespace {
size_t gLive = 0;
}  // namespace

// previous_ is looked up through name_, which works because name_ is declared, and so initialised,
// first.
ScopedLoader::ScopedLoader(std::string name, ModuleCache::Loader loader)
    : name_(std::move(name)), previous_(modules().registeredLoader(name_)) {
  modules().registerLoader(name_, std::move(loader));
  ++gLive;
}

size_t ScopedLoader::liveCount() { return gLive; }

ScopedLoader::~ScopedLoader() {
  --gLive;
  modules().drop(name_);
  if (previous_)
    modules().registerLoader(name_, std::move(*previous_));
  else
    modules().unregisterLoader(name_);
}

}  // namespace lk::test
