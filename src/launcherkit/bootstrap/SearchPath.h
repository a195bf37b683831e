#pragma once
// The shell's resource folders on the search paths, from the launcher package (module
// "launcherkit.src.bootstrap.SearchPath").
//
// `AddBootStrapSearchPath` starts a new `search_paths` list with D + "src/bootstrap/res/",
// W + "src/bootstrap/res/", D + "src/bootstrap/res/<code>/" and W + "src/bootstrap/res/<code>/"
// (D the default resource root, W the writable path followed by "download/", code the
// current language, "cn" included) and adds each at the front, in that order; so the
// downloaded per-language folder is searched first, then the packaged one, then the plain
// folders, downloaded before packaged. `RemoveBootStrapSearchPath` takes those four out again
// and keeps the list. The package's loading screens put the shell's loading layout on the
// paths this way while they show it.
#include <memory>
#include <string>
#include <vector>

namespace lk {

using SearchPathList = std::vector<std::string>;

inline constexpr const char* kSearchPathModule = "launcherkit.src.bootstrap.SearchPath";
inline constexpr const char* kSearchPathsSlot = "search_paths";

void AddBootStrapSearchPath();
void RemoveBootStrapSearchPath();
// The four paths last added; empty before the first add.
SearchPathList search_paths();

// The package's per-language resource folders, the ones a language change adds: purges the
// lookup cache, then adds at the front, in this order, D + "src/hall/res/" + F,
// W + "src/hall/res/" + F, D + "src/hall/res/studio/" + F, W + "src/hall/res/studio/" + F,
// D + "src/launcherkit/res/" + F, W + "src/launcherkit/res/" + F,
// D + "src/launcherkit/res/studio/" + F and W + "src/launcherkit/res/studio/" + F, where D and
// W are `DefaultPath` and `WritablePath` of `const_def` and F is "" for "cn", else the code
// and "/". The last added is searched first, so within each folder a downloaded file wins.
// Earlier paths stay behind the new ones. A code that is not a plain name gets no folder.
void AddLanguageSearchPaths(const std::string& code);

}  // namespace lk
