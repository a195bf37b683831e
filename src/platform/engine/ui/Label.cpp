/*
 * Keeps a label's content size in step with its text, font size and dimensions: each of their
 * setters ends in refreshSize. The font name plays no part in the measurement, so changing it
 * leaves the size alone.
 */
#include "platform/engine/ui/Label.h"

#include "platform/engine/TextMetrics.h"

namespace lk::engine {

std::shared_ptr<Label> Label::createWithSystemFont(const std::string& text, const std::string& font,
                                                   double size) {
  auto l = std::make_shared<Label>();
  l->font_ = font;
  l->fontSize_ = size;
  // Comes last because setString measures the text with the font size set above.
  l->setString(text);
  return l;
}

Label::Label() { setAnchorPoint({0.5, 0.5}); }

std::string Label::describe() const { return "\"" + text_ + "\""; }

void Label::setString(const std::string& text) {
  text_ = text;
  refreshSize();
}

void Label::setSystemFontSize(double size) {
  fontSize_ = size;
  refreshSize();
}

void Label::setDimensions(double width, double height) {
  dimensions_ = {width, height};
  refreshSize();
}

void Label::refreshSize() {
  // One positive side is enough to switch measuring off, and both sides are then used as given:
  // (200, 0) yields a content size of zero height.
  if (dimensions_.width > 0 || dimensions_.height > 0)
    setContentSize(dimensions_);
  else
    setContentSize(measureText(text_, fontSize_));
}

Node::Ptr Label::cloneSelf() const {
  auto l = std::make_shared<Label>();
  l->text_ = text_;
  l->font_ = font_;
  l->fontSize_ = fontSize_;
  l->dimensions_ = dimensions_;
  l->hAlign_ = hAlign_;
  l->vAlign_ = vAlign_;
  return l;
}

}  // namespace lk::engine
