/*
 * Thin forwarding to the engine's click scaling and the shell's message box.
 */
#include "bootstrap/utils_ui.h"

#include "bootstrap/MsgBoxBaseLayer.h"
#include "platform/engine/ui/ClickScaling.h"

namespace lk::utils {

void add_click_event(const std::shared_ptr<engine::Widget>& button,
                     std::function<void()> handler) {
  engine::setClickScaling(button, std::move(handler));
}

bool show_msgbox(const std::string& text, std::function<void()> on_confirm,
                 std::function<void()> on_cancel) {
  auto box = bootstrap::MsgBoxBaseLayer::create();
  // Without a box neither callback is called, so a caller that waits for an answer must check for
  // false.
  if (!box) return false;
  box->ShowMsgBox(text, std::move(on_confirm), std::move(on_cancel));
  return true;
}

}  // namespace lk::utils
