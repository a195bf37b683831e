/*
 * Gives the shared message box its layout, its click handling and its scale factors. create loads
 * and translates the layout, then runs InitUI before AdjustUI, which needs the nodes InitUI finds.
 */
#include "bootstrap/MsgBoxBaseLayer.h"

#include "platform/Host.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ui/ClickScaling.h"
#include "runtime/ModuleCache.h"
#include "runtime/Translate.h"

namespace lk::bootstrap {

namespace {

// The module's state: the scale factors of the screen when it was loaded.
const BoxScales& moduleScales() {
  // The loader is registered on first use, and the test keeps later calls from registering it
  // again.
  if (!modules().canLoad(MsgBoxBaseLayer::kModule))
    modules().registerLoader(MsgBoxBaseLayer::kModule, [](const std::string&) -> std::any {
      return std::make_shared<BoxScales>(BoxScales::of(host().director.getVisibleSize()));
    });
  static const BoxScales kNone;
  auto s = modules().require<BoxScales>(MsgBoxBaseLayer::kModule);
  // If the module yields no scales, both ratios fall back to 1.
  return s ? *s : kNone;
}

}  // namespace

std::shared_ptr<MsgBoxBaseLayer> MsgBoxBaseLayer::create() {
  // Called for its effect alone: it loads the module, and so takes the scales, before the layout
  // is loaded.
  moduleScales();
  auto root = engine::LayoutLoader::createNode(kLayout);
  if (!root) return nullptr;
  TR_Node(root);
  auto box = std::make_shared<MsgBoxBaseLayer>();
  if (!box->InitUI(root, kLayout)) return nullptr;
  box->AdjustUI();
  return box;
}

void MsgBoxBaseLayer::installClick(const engine::Node::Ptr& button, std::function<void()> action) {
  engine::setClickScaling(std::dynamic_pointer_cast<engine::Widget>(button), std::move(action));
}

BoxScales MsgBoxBaseLayer::scales() const { return moduleScales(); }

}  // namespace lk::bootstrap
