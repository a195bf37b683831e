/*
 * Passes the scripts' search-path calls on to the process's FileUtils and keeps one saved copy of
 * its path list. takeDefaultSearchPaths must run before script_setDefaultSearchPath, which
 * otherwise sets an empty list.
 */
#include "platform/fs/SearchPaths.h"

#include "platform/fs/FileUtils.h"

namespace lk {

namespace {

std::vector<std::string>& defaults() {
  static std::vector<std::string> d;
  return d;
}

std::string withSlash(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back('/');
  return path;
}

}  // namespace

// A later call overwrites the saved copy with whatever the list holds by then.
void takeDefaultSearchPaths() { defaults() = fileUtils().getSearchPaths(); }

const std::vector<std::string>& defaultSearchPaths() { return defaults(); }

void addSearchPath(const std::string& path, bool front) {
  fileUtils().purgeCachedEntries();
  fileUtils().addSearchPath(withSlash(path),
                            front ? FileUtils::Where::Front : FileUtils::Where::Back);
}

void removeSearchPath(const std::string& path) { fileUtils().removeSearchPath(withSlash(path)); }

void script_setDefaultSearchPath() { fileUtils().setSearchPaths(defaults()); }

}  // namespace lk
