/*
 * Keeps a check box's two images and its selected flag, and flips the flag when a touch is
 * released on the box. The base class handles the release first, then the flag changes, then the
 * listener hears of it, so a listener that calls isSelected already sees the new state.
 */
#include "platform/engine/ui/CheckBox.h"

#include "platform/engine/EngineHooks.h"

namespace lk::engine {

std::shared_ptr<CheckBox> CheckBox::create(const std::string& background, const std::string& cross,
                                           TextureResType type) {
  auto c = std::make_shared<CheckBox>();
  c->setTouchEnabled(true);
  c->loadTextures(background, cross, type);
  return c;
}

void CheckBox::loadTextures(const std::string& background, const std::string& cross,
                            TextureResType type) {
  backPath_ = loadImage(back_, background, type);
  crossPath_ = loadImage(cross_, cross, type);
  adoptImageSize(backPath_);
}

void CheckBox::releaseUpEvent() {
  Widget::releaseUpEvent();
  selected_ = !selected_;
  if (!eventCallback_) return;
  // The local copies keep the callback and the box alive during the call, even if the listener
  // replaces itself or drops the box.
  EventCallback cb = eventCallback_;
  auto self = shared_from_this();
  const auto type = selected_ ? CheckBoxEventType::Selected : CheckBoxEventType::Unselected;
  guardedCall([&] { cb(self, type); });
}

Node::Ptr CheckBox::cloneSelf() const {
  auto c = std::make_shared<CheckBox>();
  copyWidgetProperties(*c);
  // The state is copied but the event listener is not; a clone needs its own addEventListener
  // call.
  c->selected_ = selected_;
  c->back_ = back_;
  c->cross_ = cross_;
  c->backPath_ = backPath_;
  c->crossPath_ = crossPath_;
  return c;
}

}  // namespace lk::engine
