// TEMPORARY until the HTTP client lands.
#include <any>

#include "launcherkit/sdk/MetaPixel.h"
#include "runtime/ModuleCache.h"

namespace lk {
void registerMetaPixelModule(ModuleCache& cache) {
  cache.registerLoader(kMetaPixelModule, [](const std::string&) { return std::any(); });
}
}  // namespace lk
