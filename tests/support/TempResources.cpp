/*
 * Keeps a randomly named folder under the system's temporary path and serves files from it through
 * the file utilities. The folder exists from construction to destruction, but joins the search
 * paths only on a write.
 */
#include "support/TempResources.h"

#include <algorithm>
#include <fstream>
#include <random>

#include "platform/fs/FileUtils.h"

namespace lk::test {

namespace fs = std::filesystem;

TempResources::TempResources() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() / ("lk-res-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir_);
}

TempResources::~TempResources() {
  // With an error code a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Runs on each write, so a reset of the search paths between two writes is made good by the
// second.
void TempResources::ensureSearched() {
  const std::string path = dir_.string() + "/";
  const auto& paths = fileUtils().getSearchPaths();
  if (std::find(paths.begin(), paths.end(), path) == paths.end())
    fileUtils().addSearchPath(path, FileUtils::Where::Front);
}

std::string TempResources::write(const std::string& name, const std::string& content) {
  ensureSearched();
  fs::path p = dir_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  fileUtils().purgeCachedEntries();
  return p.string();
}

void TempResources::remove(const std::string& name) {
  std::error_code ec;
  fs::remove(dir_ / name, ec);
  fileUtils().purgeCachedEntries();
}

void TempResources::addAssetsSearchPath() {
  fileUtils().addSearchPath(std::string(LK_ASSETS_DIR) + "/src/", FileUtils::Where::Back);
}

}  // namespace lk::test
