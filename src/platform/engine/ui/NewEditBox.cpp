/*
 * Lays a text label over an edit box to show the placeholder. One internal handler is registered
 * with the EditBox base; it refreshes the label and then forwards the event to the user's handler,
 * which lives in a separate field so that setting it does not displace the internal one. Methods
 * that use the label do not check it, so a box has to come from create().
 */
#include "platform/engine/ui/NewEditBox.h"

namespace lk::engine {

std::shared_ptr<NewEditBox> NewEditBox::create() {
  auto b = std::make_shared<NewEditBox>();
  b->setContentSize({0, 0});
  b->setTouchEnabled(true);
  b->label_ = Text::create("", "", 20);
  b->label_->setTextColor({220, 220, 220});
  b->label_->setTextHorizontalAlignment(TextHAlignment::Left);
  b->label_->setTextVerticalAlignment(TextVAlignment::Center);
  b->addChild(b->label_);
  // Relies on shared_from_this(), so it has to run after make_shared and cannot move into the
  // constructor.
  b->installOwnHandler();
  return b;
}

std::string NewEditBox::describe() const { return getText().empty() ? "" : EditBox::describe(); }

void NewEditBox::installOwnHandler() {
  std::weak_ptr<NewEditBox> weak = std::static_pointer_cast<NewEditBox>(shared_from_this());
  EditBox::registerEditHandler([weak](const std::string& event, const Node::Ptr& sender) {
    auto self = weak.lock();
    if (!self) return;
    self->showPlaceholderIfEmpty();
    if (self->onHandler_) {
      // Runs a copy, since the user's handler may set a new one while it is still executing.
      Handler h = self->onHandler_;
      h(event, sender);
    }
  });
}

void NewEditBox::showPlaceholderIfEmpty() {
  label_->setString(getText().empty() ? placeHolder_ : std::string());
}

void NewEditBox::setText(const std::string& text) {
  // Decides by the argument, because the base has not taken the new text yet and getText() would
  // still give the old one.
  label_->setString(text.empty() ? placeHolder_ : std::string());
  EditBox::setText(text);
}

void NewEditBox::setPlaceHolder(const std::string& text) {
  placeHolder_ = text;
  label_->setString(text);
}

void NewEditBox::setPlaceholderFontSize(double size) { label_->setFontSize(size); }
void NewEditBox::setPlaceholderFontName(const std::string& font) { label_->setFontName(font); }
void NewEditBox::setPlaceholderColor(Color3B c) { label_->setTextColor(c); }

void NewEditBox::onEnter() {
  EditBox::onEnter();
  const Size s = getContentSize();
  label_->setAnchorPoint({0.5, 0.5});
  label_->setPosition(s.width / 2, s.height / 2);
  // Also ends the label's self-sizing, so its alignment works within the box's rectangle.
  label_->setTextAreaSize(s);
}

}  // namespace lk::engine
