#pragma once
// The search-path operations as the launcher's scripts have them, over the file utilities.
//
// - `addSearchPath(path, front)`: purges the lookup cache, appends "/" unless the path ends
//   in "/" or a backslash (so "" becomes "/"), then adds it at the front or the back.
// - `removeSearchPath(path)`: the same "/" rule, then every equal entry goes.
// - `script_setDefaultSearchPath()`: the search paths become the default list again: the copy
//   of the list that `takeDefaultSearchPaths` took at start, before the start-up shell added
//   any path of its own.
#include <string>
#include <vector>

namespace lk {

void takeDefaultSearchPaths();
const std::vector<std::string>& defaultSearchPaths();
void addSearchPath(const std::string& path, bool front);
void removeSearchPath(const std::string& path);
void script_setDefaultSearchPath();

}  // namespace lk
