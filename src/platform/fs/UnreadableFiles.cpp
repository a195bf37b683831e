#include "platform/fs/UnreadableFiles.h"

#include "platform/fs/FileUtils.h"

namespace lk {

namespace {
UnreadableFileListener gListener = nullptr;
}  // namespace

void setUnreadableFileListener(UnreadableFileListener listener) { gListener = listener; }

void reportUnreadableFile(const std::string& fullPath) {
  if (gListener && FileUtils::isAbsolutePath(fullPath)) gListener(fullPath);
}

}  // namespace lk
