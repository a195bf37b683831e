/*
 * Builds a resource tree on disk and points the file utilities at it. install() has to run first,
 * because both write methods build their paths from the folders it stores.
 */
#include "support/ResourceRoot.h"

#include <filesystem>
#include <fstream>

#include "platform/fs/FileUtils.h"

namespace lk::test {

namespace {
std::string writeFile(const std::string& full, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  // Purged after the write, so that a lookup remembered from before the file existed cannot hide
  // it.
  fileUtils().purgeCachedEntries();
  return full;
}
}  // namespace

void ResourceRoot::install(const std::string& writableDir) {
  writable_ = writableDir;
  root_ = writableDir + "res/";
  std::filesystem::create_directories(root_ + "src");
  fileUtils().setDefaultResourceRootPath(root_);
  fileUtils().setSearchPaths({root_ + "src/"});
}

std::string ResourceRoot::write(const std::string& name, const std::string& content) {
  return writeFile(root_ + "src/" + name, content);
}

std::string ResourceRoot::writeDownloaded(const std::string& name, const std::string& content) {
  return writeFile(writable_ + "download/src/" + name, content);
}

}  // namespace lk::test
