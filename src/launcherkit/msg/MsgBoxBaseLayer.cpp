/*
 * Builds the package's message box on the shell's box: `create` fills in the scales, loads the
 * layout and adjusts it, or returns nullptr when the layout cannot be set up.
 */
#include "launcherkit/msg/MsgBoxBaseLayer.h"

#include "launcherkit/base/Tools_Base.h"

namespace lk {

std::shared_ptr<MsgBoxBaseLayer> MsgBoxBaseLayer::create(const Tools_Base& tools) {
  auto box = std::make_shared<MsgBoxBaseLayer>();
  // `scales()` hands out this field, so it is filled before the base class's layout calls can ask
  // for it.
  box->scales_ = bootstrap::BoxScales{tools.visibleSize, tools.ScaleMax, tools.ScaleMin};
  if (!box->InitUI(Tools_Base::CreateLayer(std::string(kLayout)), kLayout)) return nullptr;
  box->AdjustUI();
  return box;
}

void MsgBoxBaseLayer::installClick(const engine::Node::Ptr& button, std::function<void()> action) {
  Tools_Base::AddClickEvent(button, std::move(action));
}

}  // namespace lk
