/*
 * Resolves resource names to full paths and reads files by path; an empty argument is answered
 * here without asking the file utilities.
 */
#include "platform/engine/ResourceFiles.h"

#include "platform/fs/FileUtils.h"

namespace lk::engine {

std::string resourceFullPath(const std::string& name) {
  if (name.empty()) return {};
  return fileUtils().fullPathForFilename(name);
}

std::optional<std::string> readResource(const std::string& fullPath) {
  if (fullPath.empty()) return std::nullopt;
  return fileUtils().getStringFromFile(fullPath);
}

}  // namespace lk::engine
