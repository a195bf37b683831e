/*
 * Holds one image record with the path it was found at, and hands that path to adoptImageSize on
 * each load.
 */
#include "platform/engine/ui/ImageView.h"

namespace lk::engine {

std::shared_ptr<ImageView> ImageView::create(const std::string& file, TextureResType type) {
  auto v = std::make_shared<ImageView>();
  v->loadTexture(file, type);
  return v;
}

std::string ImageView::describe() const {
  if (image_.file.empty()) return {};
  // Only type 0 is marked as missing when its path is empty; an image of another type is listed
  // without that mark.
  return "image=" + image_.file + (image_.type == 0 && fullPath_.empty() ? " (missing)" : "");
}

void ImageView::loadTexture(const std::string& file, TextureResType type) {
  fullPath_ = loadImage(image_, file, type);
  adoptImageSize(fullPath_);
}

Node::Ptr ImageView::cloneSelf() const {
  auto v = std::make_shared<ImageView>();
  copyWidgetProperties(*v);
  v->image_ = image_;
  v->fullPath_ = fullPath_;
  return v;
}

}  // namespace lk::engine
