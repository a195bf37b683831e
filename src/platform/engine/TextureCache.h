#pragma once
// The registries of loaded images: textures by full path, and sprite frames by name.
//
// Headless, nothing is decoded; the caches record what was loaded from where, so that the
// scene dump can show it and a language change can load every texture again from the new
// search paths (a relative name then finds the file of the new language).
#include <map>
#include <string>
#include <vector>

namespace lk::engine {

class TextureCache {
 public:
  // Resolves `name` through the search paths and records the texture. Returns the full path,
  // or "" when no such file exists (nothing is recorded then).
  std::string addImage(const std::string& name);
  bool isLoaded(const std::string& fullPath) const { return loads_.count(fullPath) != 0; }
  // How many times the texture at this full path was asked for.
  int loadCount(const std::string& fullPath) const;
  std::vector<std::string> loadedPaths() const;
  void removeTexture(const std::string& fullPath) { loads_.erase(fullPath); }
  void removeAllTextures() { loads_.clear(); }

 private:
  std::map<std::string, int> loads_;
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
