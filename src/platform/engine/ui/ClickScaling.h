#pragma once
// The launcher's press feedback for buttons, as its touch-event callback: the button is
// scaled to 0.95 when the touch begins and on every move, and back to 1.0 when it ends or is
// cancelled; only a touch that ends on the button runs the action, after the scale is back.
// `onRelease`, when given, runs first on such an end (the package plays its click sound
// there). The scales are absolute: a button laid out at another scale comes back at 1.0.
// The callback replaces any touch callback the widget had.
#include <functional>
#include <memory>

#include "platform/engine/ui/Widget.h"

namespace lk::engine {

void setClickScaling(const std::shared_ptr<Widget>& button, std::function<void()> action,
                     std::function<void()> onRelease = {});

}  // namespace lk::engine
