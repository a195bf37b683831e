/*
 * Stores a label's text and font and, while it adapts, measures its content size again after each
 * change of text or font size. The measurement takes no font name, so setting that needs no
 * refresh.
 */
#include "platform/engine/ui/Text.h"

#include "platform/engine/TextMetrics.h"

namespace lk::engine {

std::shared_ptr<Text> Text::create(const std::string& text, const std::string& font, double size) {
  auto t = std::make_shared<Text>();
  t->font_ = font;
  t->fontSize_ = size;
  t->setString(text);
  return t;
}

void Text::setString(const std::string& text) {
  text_ = text;
  refreshSize();
}

void Text::setFontSize(double size) {
  fontSize_ = size;
  refreshSize();
}

void Text::ignoreContentAdaptWithSize(bool adapt) {
  adapt_ = adapt;
  refreshSize();
}

void Text::setTextAreaSize(Size s) {
  // Without this the next setString or setFontSize would overwrite the given size.
  adapt_ = false;
  setContentSize(s);
}

void Text::refreshSize() {
  if (adapt_) setContentSize(measureText(text_, fontSize_));
}

Node::Ptr Text::cloneSelf() const {
  auto t = std::make_shared<Text>();
  copyWidgetProperties(*t);
  // Assigned directly and not through setString, so cloning measures nothing.
  t->text_ = text_;
  t->font_ = font_;
  t->fontSize_ = fontSize_;
  t->adapt_ = adapt_;
  t->hAlign_ = hAlign_;
  t->vAlign_ = vAlign_;
  return t;
}

}  // namespace lk::engine
