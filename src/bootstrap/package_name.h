#pragma once
// `GetPackageName()` (module `bootstrap.src.package_name`): the app's package name, the
// text `PKG_NAME` of `BuildConfig`; nothing when the key is absent or no packaging
// configuration has been read yet.
#include <optional>
#include <string>

namespace lk {

std::optional<std::string> GetPackageName();

}  // namespace lk
