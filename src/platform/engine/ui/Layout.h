#pragma once
// The plain layout panel: a rectangle that may have a solid background colour with its own
// opacity, or a background image, and may clip its children. It takes no touches unless its
// touch is enabled; a full-screen panel with touch enabled keeps touches from what lies
// below it.
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

class Layout : public Widget {
 public:
  enum class BackGroundColorType { None, Solid, Gradient };

  static std::shared_ptr<Layout> create();
  Layout();
  std::string kind() const override { return "Layout"; }
  std::string describe() const override;

  void setBackGroundColorType(BackGroundColorType t) { bgType_ = t; }
  BackGroundColorType getBackGroundColorType() const { return bgType_; }
  void setBackGroundColor(Color3B c) { bgColor_ = c; }
  Color3B getBackGroundColor() const { return bgColor_; }
  void setBackGroundColorOpacity(int o) { bgOpacity_ = o < 0 ? 0 : (o > 255 ? 255 : o); }
  int getBackGroundColorOpacity() const { return bgOpacity_; }
  void setBackGroundImage(const std::string& file, TextureResType type = TextureResType::Local);
  const ResourceData& getBackGroundImageFile() const { return bgImage_; }
  const std::string& getBackGroundImageFullPath() const { return bgImagePath_; }
  void setClippingEnabled(bool on) { clipping_ = on; }
  bool isClippingEnabled() const { return clipping_; }
  bool clipsChildren() const override { return clipping_; }

 protected:
  Ptr cloneSelf() const override;
  void copyLayoutProperties(Layout& to) const;

 private:
  BackGroundColorType bgType_ = BackGroundColorType::None;
  Color3B bgColor_;
  int bgOpacity_ = 255;
  ResourceData bgImage_;
  std::string bgImagePath_;
  bool clipping_ = false;
};

}  // namespace lk::engine
