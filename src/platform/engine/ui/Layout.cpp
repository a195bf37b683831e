/*
 * Stores a panel's background settings, describes them as text and copies them to clones. Unlike
 * the image widgets, loading a background image leaves the panel's size untouched.
 */
#include "platform/engine/ui/Layout.h"

namespace lk::engine {

std::shared_ptr<Layout> Layout::create() { return std::make_shared<Layout>(); }

// Anchored at the bottom-left corner, so the panel's position is that of its corner.
Layout::Layout() { setAnchorPoint({0, 0}); }

std::string Layout::describe() const {
  std::string s;
  if (bgType_ != BackGroundColorType::None)
    s = "colour(" + std::to_string(bgColor_.r) + "," + std::to_string(bgColor_.g) + "," +
        std::to_string(bgColor_.b) + ") opacity " + std::to_string(bgOpacity_);
  // The space is added only after a colour part, as in "colour(0,0,0) opacity 128 image=bg.png".
  if (!bgImage_.file.empty()) s += (s.empty() ? "" : " ") + ("image=" + bgImage_.file);
  return s;
}

void Layout::setBackGroundImage(const std::string& file, TextureResType type) {
  bgImagePath_ = loadImage(bgImage_, file, type);
}

void Layout::copyLayoutProperties(Layout& to) const {
  copyWidgetProperties(to);
  to.bgType_ = bgType_;
  to.bgColor_ = bgColor_;
  to.bgOpacity_ = bgOpacity_;
  to.bgImage_ = bgImage_;
  to.bgImagePath_ = bgImagePath_;
  to.clipping_ = clipping_;
}

Node::Ptr Layout::cloneSelf() const {
  auto l = std::make_shared<Layout>();
  copyLayoutProperties(*l);
  return l;
}

}  // namespace lk::engine
