#pragma once
// The start-up shell's UI helpers, part of the shell's `utils`.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/ui/Widget.h"

namespace lk::utils {

// Press feedback and release action for a button: 0.95 while pressed or moved, back to 1.0
// when the touch is cancelled or ends, and `handler()` (when given) when it ends on the
// button. The shell's buttons play no click sound.
void add_click_event(const std::shared_ptr<engine::Widget>& button, std::function<void()> handler);

// A new shell message box showing `text`: two buttons when both callbacks are given, one OK
// button otherwise. False when the box's layout could not be loaded (logged by the loader).
bool show_msgbox(const std::string& text, std::function<void()> on_confirm = {},
                 std::function<void()> on_cancel = {});

}  // namespace lk::utils
