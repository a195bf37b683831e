/*
 * Runs the edit box's editing session and reports it to one handler. A released tap or a direct
 * openKeyboard call starts the session, insertText works only while it is open, and closeKeyboard
 * ends it. The editing flag guards all three steps, so a repeated open or close sends nothing.
 */
#include "platform/engine/ui/EditBox.h"

#include "platform/engine/EngineHooks.h"
#include "platform/engine/TextMetrics.h"

namespace lk::engine {

std::shared_ptr<EditBox> EditBox::create(Size size, const std::string& background) {
  auto b = std::make_shared<EditBox>();
  b->setContentSize(size);
  b->background_ = background;
  b->setTouchEnabled(true);
  return b;
}

std::string EditBox::describe() const {
  if (text_.empty()) return "placeholder \"" + placeholder_ + "\"";
  // One star stands for each character, not each byte.
  if (inputFlag_ == InputFlag::Password) return std::string(countCharacters(text_), '*');
  return "\"" + text_ + "\"";
}

void EditBox::sendEvent(const std::string& event) {
  if (!handler_) return;
  // Copies of the handler and the box outlive the call, so the handler may register another one or
  // release the box.
  Handler h = handler_;
  auto self = shared_from_this();
  guardedCall([&] { h(event, self); });
}

void EditBox::openKeyboard() {
  if (editing_) return;
  // Set before the event, so a handler that calls openKeyboard again returns at once.
  editing_ = true;
  sendEvent("began");
}

void EditBox::insertText(const std::string& text) {
  if (!editing_) return;
  std::string t = text;
  // With a limit of 3, "abcdef" is stored as "abc". The event follows even if the stored text is
  // unchanged.
  if (maxLength_ > 0) t = std::string(firstCharacters(t, static_cast<size_t>(maxLength_)));
  text_ = t;
  sendEvent("changed");
}

void EditBox::closeKeyboard() {
  if (!editing_) return;
  editing_ = false;
  sendEvent("ended");
  sendEvent("return");
}

void EditBox::releaseUpEvent() {
  Widget::releaseUpEvent();
  openKeyboard();
}

void EditBox::copyEditProperties(EditBox& to) const {
  copyWidgetProperties(to);
  to.text_ = text_;
  to.placeholder_ = placeholder_;
  to.font_ = font_;
  to.placeholderFont_ = placeholderFont_;
  to.background_ = background_;
  to.fontSize_ = fontSize_;
  to.placeholderFontSize_ = placeholderFontSize_;
  to.fontColor_ = fontColor_;
  to.placeholderColor_ = placeholderColor_;
  to.maxLength_ = maxLength_;
  to.inputMode_ = inputMode_;
  to.inputFlag_ = inputFlag_;
  to.hAlign_ = hAlign_;
}

Node::Ptr EditBox::cloneSelf() const {
  auto b = std::make_shared<EditBox>();
  // Neither the handler nor the editing state is copied, so a clone starts idle and silent.
  copyEditProperties(*b);
  return b;
}

}  // namespace lk::engine
