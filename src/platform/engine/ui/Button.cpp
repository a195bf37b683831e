/*
 * Loads a button's three images and picks which one is shown from the enabled and highlighted
 * state. Each loader keeps both the image record and the path that loadImage returned, and
 * shownImagePath chooses among the paths alone. Only the normal image goes on to adoptImageSize,
 * so loading a pressed or disabled image never asks for a resize. The title label is not a child,
 * so this code has to centre and clone it itself.
 */
#include "platform/engine/ui/Button.h"

namespace lk::engine {

std::shared_ptr<Button> Button::create(const std::string& normal, const std::string& pressed,
                                       const std::string& disabled, TextureResType type) {
  auto b = std::make_shared<Button>();
  b->setTouchEnabled(true);
  b->loadTextures(normal, pressed, disabled, type);
  return b;
}

Button::Button() : title_(Label::createWithSystemFont("", "", 14)) {}

std::string Button::describe() const {
  std::string s = "\"" + getTitleText() + "\"";
  if (!isEnabled()) s += " disabled";
  if (isHighlighted()) s += " pressed";
  return s;
}

void Button::loadTextures(const std::string& normal, const std::string& pressed,
                          const std::string& disabled, TextureResType type) {
  loadTextureNormal(normal, type);
  loadTexturePressed(pressed, type);
  loadTextureDisabled(disabled, type);
}

void Button::loadTextureNormal(const std::string& file, TextureResType type) {
  normalPath_ = loadImage(normal_, file, type);
  adoptImageSize(normalPath_);
}
void Button::loadTexturePressed(const std::string& file, TextureResType type) {
  pressedPath_ = loadImage(pressed_, file, type);
}
void Button::loadTextureDisabled(const std::string& file, TextureResType type) {
  disabledPath_ = loadImage(disabled_, file, type);
}

void Button::setTitleText(const std::string& text) { title_->setString(text); }

void Button::setContentSize(Size s) {
  Widget::setContentSize(s);
  // The label is anchored at its middle, so a 200 by 80 button puts the title at (100, 40).
  title_->setPosition(s.width / 2, s.height / 2);
}

const std::string& Button::shownImagePath() const {
  // Disabled wins over highlighted. Without a disabled image the test falls through, so a disabled
  // button can still show its pressed image while highlighted.
  if (!isEnabled() && !disabledPath_.empty()) return disabledPath_;
  if (isHighlighted() && !pressedPath_.empty()) return pressedPath_;
  return normalPath_;
}

Node::Ptr Button::cloneSelf() const {
  auto b = std::make_shared<Button>();
  copyWidgetProperties(*b);
  b->normal_ = normal_;
  b->pressed_ = pressed_;
  b->disabled_ = disabled_;
  b->normalPath_ = normalPath_;
  b->pressedPath_ = pressedPath_;
  b->disabledPath_ = disabledPath_;
  // The copy needs a label of its own; sharing the pointer would make a title change on one button
  // appear on both.
  b->title_ = std::static_pointer_cast<Label>(title_->clone());
  return b;
}

}  // namespace lk::engine
