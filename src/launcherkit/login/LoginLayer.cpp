#include "launcherkit/login/LoginLayer.h"

#include <any>

#include "launcherkit/base/Tools_Base.h"
#include "platform/Host.h"
#include "platform/engine/EngineHooks.h"
#include "runtime/ModuleCache.h"

namespace lk {

std::shared_ptr<LoginLayer> LoginLayer::create() {
  return Tools_Base::CreateLayerAs<LoginLayer>(std::string(kLayout));
}

ScreenClass LoginLayer::screenClass() {
  return ScreenClass{"LoginLayer", []() -> engine::Node::Ptr { return create(); }};
}

void LoginLayer::registerModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    return std::make_shared<ScreenClass>(screenClass());
  });
}

void LoginLayer::onEnter() {
  Layer::onEnter();
  engine::guardedCall([this] { AdjustUI(); });
}

void LoginLayer::AdjustUI() {
  auto tools = Tools_Base::global();
  const auto visible = tools ? tools->visibleSize : host().director.getVisibleSize();
  if (auto bg = getChildByName("bg")) {
    bg->setScale(tools ? tools->ScaleMax : 1);
    bg->setPosition(visible.width / 2, visible.height / 2);
  }
  if (auto panel = getChildByName("panel")) {
    panel->setScale(tools ? tools->ScaleMin : 1);
    panel->setPosition(visible.width / 2, visible.height / 2);
  }
}

}  // namespace lk
