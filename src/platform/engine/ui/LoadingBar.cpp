/*
 * Builds, fills and clones a bar backed by one image. Loading goes through the Widget helpers,
 * which record the resource, resolve its path and give the bar the image's size while none was
 * set; the percent is kept apart, so either can change alone.
 */
#include "platform/engine/ui/LoadingBar.h"

#include <cmath>
#include <cstdio>

namespace lk::engine {

std::shared_ptr<LoadingBar> LoadingBar::create(const std::string& file, double percent) {
  auto b = std::make_shared<LoadingBar>();
  b->loadTexture(file);
  b->setPercent(percent);
  return b;
}

std::string LoadingBar::describe() const {
  char buf[32];
  // Rounds down, so 99.9 reads "99%" and "100%" appears only for a full bar.
  std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(std::floor(percent_)));
  return buf;
}

void LoadingBar::setPercent(double percent) {
  percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

void LoadingBar::loadTexture(const std::string& file, TextureResType type) {
  fullPath_ = loadImage(image_, file, type);
  adoptImageSize(fullPath_);
}

Node::Ptr LoadingBar::cloneSelf() const {
  auto b = std::make_shared<LoadingBar>();
  copyWidgetProperties(*b);
  b->percent_ = percent_;
  b->direction_ = direction_;
  b->image_ = image_;
  b->fullPath_ = fullPath_;
  return b;
}

}  // namespace lk::engine
