#include "platform/engine/TextureCache.h"

#include <algorithm>

#include "platform/engine/EngineHooks.h"
#include "platform/engine/ResourceFiles.h"
#include "platform/fs/UnreadableFiles.h"

namespace lk::engine {

namespace {

// The one place an image fails, when it is loaded (a file that is no image) or when its
// pixels are first decoded (a PNG whose header reads and whose data is cut or damaged).
void cannotDecode(const std::string& fullPath, const std::string& error) {
  log("TextureCache:addImage cannot decode " + fullPath + ": " + error);
  reportUnreadableFile(fullPath);
}

}  // namespace

std::string TextureCache::addImage(const std::string& name) {
  std::string full = resourceFullPath(name);
  if (full.empty()) return full;
  ++loads_[full];
  std::string error;
  Entry e;
  if (auto size = readImageSize(full, &error)) {
    e.size = {static_cast<double>(size->first), static_cast<double>(size->second)};
  } else {
    e.tried = true;
    cannotDecode(full, error);
  }
  images_[full] = std::move(e);
  return full;
}

std::shared_ptr<const Image> TextureCache::image(const std::string& fullPath) const {
  auto it = images_.find(fullPath);
  if (it == images_.end()) return nullptr;
  const Entry& e = it->second;
  if (!e.tried) {
    e.tried = true;
    std::string error;
    e.image = decodeImage(fullPath, &error);
    if (!e.image) cannotDecode(fullPath, error);
  }
  return e.image;
}

Size TextureCache::imageSize(const std::string& fullPath) const {
  auto it = images_.find(fullPath);
  return it == images_.end() ? Size{} : it->second.size;
}

int TextureCache::loadCount(const std::string& fullPath) const {
  auto it = loads_.find(fullPath);
  return it == loads_.end() ? 0 : it->second;
}

std::vector<std::string> TextureCache::loadedPaths() const {
  std::vector<std::string> out;
  for (const auto& [path, n] : loads_) out.push_back(path);
  return out;
}

void SpriteFrameCache::addSpriteFrames(const std::string& sheet,
                                       const std::vector<std::string>& frames) {
  // A frame name belongs to one sheet; adding it again moves it to the new one.
  for (const auto& f : frames) frames_[f] = sheet;
}

std::vector<std::string> SpriteFrameCache::sheets() const {
  std::vector<std::string> out;
  // Each sheet is listed once, in the order of its first frame name: a in s2, b in s1 and c in s2
  // give s2, s1.
  for (const auto& [frame, sheet] : frames_)
    if (std::find(out.begin(), out.end(), sheet) == out.end()) out.push_back(sheet);
  return out;
}

std::string SpriteFrameCache::sheetOf(const std::string& frame) const {
  auto it = frames_.find(frame);
  return it == frames_.end() ? std::string() : it->second;
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& sheet) {
  std::erase_if(frames_, [&](const auto& kv) { return kv.second == sheet; });
}

}  // namespace lk::engine
