#pragma once
// The image widget: one image, from a file or a sprite-sheet frame.
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class ImageView : public Widget {
 public:
  static std::shared_ptr<ImageView> create(const std::string& file = "",
                                           TextureResType type = TextureResType::Local);
  std::string kind() const override { return "ImageView"; }
  std::string describe() const override;

  void loadTexture(const std::string& file, TextureResType type = TextureResType::Local);
  const ResourceData& getRenderFile() const { return image_; }
  // Where the image was found on the search paths when it was last loaded ("" if not).
  const std::string& getFullPath() const { return fullPath_; }

 protected:
  Ptr cloneSelf() const override;

 private:
  ResourceData image_;
  std::string fullPath_;
};

}  // namespace lk::engine
