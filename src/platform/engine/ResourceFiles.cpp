#include "platform/engine/ResourceFiles.h"

namespace lk::engine {

namespace {
ResourceFiles& files() {
  static ResourceFiles f;
  return f;
}
}  // namespace

void setResourceFiles(ResourceFiles f) { files() = std::move(f); }

std::string resourceFullPath(const std::string& name) {
  if (name.empty() || !files().fullPathFor) return {};
  return files().fullPathFor(name);
}

std::optional<std::string> readResource(const std::string& fullPath) {
  if (fullPath.empty() || !files().read) return std::nullopt;
  return files().read(fullPath);
}

}  // namespace lk::engine
