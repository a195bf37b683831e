#pragma once
// The registries of loaded images: textures by full path, and sprite frames by name.
//
// A texture's size is read when it is loaded and its pixels are decoded when a renderer first
// asks for them (Image.h), so its size is known to the widgets that show it. The cache also counts what was loaded from
// where, so that the scene dump can show it and a language change can load every texture
// again from the new search paths (a relative name then finds the file of the new language).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Image.h"
#include "platform/engine/Types.h"

namespace lk::engine {

class TextureCache {
 public:
  // Resolves `name` through the search paths, decodes the file and records the texture.
  // Returns the full path, or "" when no such file exists (nothing is recorded then). A file
  // that exists but cannot be decoded is recorded without an image and logged.
  std::string addImage(const std::string& name);
  bool isLoaded(const std::string& fullPath) const { return loads_.count(fullPath) != 0; }
  // How many times the texture at this full path was asked for.
  int loadCount(const std::string& fullPath) const;
  std::vector<std::string> loadedPaths() const;
  // The decoded image of a loaded texture, or nothing.
  std::shared_ptr<const Image> image(const std::string& fullPath) const;
  // Its size in pixels; 0 x 0 when it is not loaded or could not be decoded.
  Size imageSize(const std::string& fullPath) const;
  void removeTexture(const std::string& fullPath) {
    loads_.erase(fullPath);
    images_.erase(fullPath);
  }
  void removeAllTextures() {
    loads_.clear();
    images_.clear();
  }

 private:
  std::map<std::string, int> loads_;
  struct Entry {
    Size size;
    // Decoded on first use by a renderer; `tried` keeps a failed decode from being retried.
    mutable std::shared_ptr<const Image> image;
    mutable bool tried = false;
  };
  std::map<std::string, Entry> images_;
};

class SpriteFrameCache {
 public:
  // Records the frames of one sprite sheet.
  void addSpriteFrames(const std::string& sheet, const std::vector<std::string>& frames);
  bool hasSpriteFrame(const std::string& frame) const { return frames_.count(frame) != 0; }
  // The sheet that holds the frame, or "".
  std::string sheetOf(const std::string& frame) const;
  void removeSpriteFramesFromFile(const std::string& sheet);
  // The sheets that hold at least one frame.
  std::vector<std::string> sheets() const;
  void removeSpriteFrames() { frames_.clear(); }

 private:
  std::map<std::string, std::string> frames_;
};

}  // namespace lk::engine
