#include "support/ScopedLoader.h"

namespace lk::test {

ScopedLoader::ScopedLoader(std::string name, ModuleCache::Loader loader)
    : name_(std::move(name)), previous_(modules().registeredLoader(name_)) {
  modules().registerLoader(name_, std::move(loader));
}

ScopedLoader::~ScopedLoader() {
  modules().drop(name_);
  if (previous_)
    modules().registerLoader(name_, std::move(*previous_));
  else
    modules().unregisterLoader(name_);
}

}  // namespace lk::test
