/*
 * Installs one touch listener that turns touch phases into scale changes and runs the two optional
 * callbacks when a touch ends.
 */
#include "platform/engine/ui/ClickScaling.h"

namespace lk::engine {

void setClickScaling(const std::shared_ptr<Widget>& button, std::function<void()> action,
                     std::function<void()> onRelease) {
  if (!button) return;
  // The lambda works on the sender it is given; capturing the button would make the button own
  // itself through its listener.
  button->addTouchEventListener([action = std::move(action), onRelease = std::move(onRelease)](
                                    const Node::Ptr& sender, TouchEventType type) {
    switch (type) {
      case TouchEventType::Began:
      case TouchEventType::Moved:
        sender->setScale(0.95);
        break;
      case TouchEventType::Ended:
        if (onRelease) onRelease();
        // The scale is reset before the action, so a scale set by the action stays.
        sender->setScale(1.0);
        if (action) action();
        break;
      case TouchEventType::Canceled:
        sender->setScale(1.0);
        break;
    }
  });
}

}  // namespace lk::engine
