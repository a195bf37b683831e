/*
 * Looks the key up on each call and caches nothing here.
 */
#include "bootstrap/package_name.h"

#include "bootstrap/BuildConfigAccess.h"

namespace lk {

std::optional<std::string> GetPackageName() { return buildConfigText("PKG_NAME"); }

}  // namespace lk
