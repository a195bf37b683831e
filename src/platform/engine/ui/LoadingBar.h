/*
 * Keeps what is needed to draw a partly filled image: its record, its resolved path, the percent
 * and the side. The setters here only store values; loading the image is the one step that can
 * also change the widget's size.
 */
#pragma once
// The loading bar: an image filled from one side to a percent between 0 and 100.
#include <memory>
#include <string>

#include "platform/engine/Action.h"
#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class LoadingBar : public Widget, public Progressable {
 public:
  enum class Direction { Left, Right };

  // With the default empty file no size is adopted from an image.
  static std::shared_ptr<LoadingBar> create(const std::string& file = "", double percent = 0);
  std::string kind() const override { return "LoadingBar"; }
  std::string describe() const override;

  // Clamped to 0..100.
  void setPercent(double percent) override;
  double getPercent() const override { return percent_; }
  void setDirection(Direction d) { direction_ = d; }
  Direction getDirection() const { return direction_; }
  void loadTexture(const std::string& file, TextureResType type = TextureResType::Local);
  const ResourceData& getRenderFile() const { return image_; }
  const std::string& getFullPath() const { return fullPath_; }

 protected:
  Ptr cloneSelf() const override;

 private:
  double percent_ = 0;
  Direction direction_ = Direction::Left;
  ResourceData image_;
  // Empty for a sheet frame or an unresolved file; image_ still names what was asked for.
  std::string fullPath_;
};

}  // namespace lk::engine
