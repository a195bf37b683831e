/*
 * Builds the node tree of a popup, animates it in and fits it with buttons and edit boxes. Callers
 * use `open` first and test `layer`, then add their controls, and call `showIn` last.
 */
#include "launcherkit/login/PopupKit.h"

#include "launcherkit/base/Tools_Base.h"
#include "platform/Host.h"
#include "platform/engine/Action.h"
#include "platform/engine/Director.h"

namespace lk::popup {

void hookButton(const engine::Node::Ptr& btn,
                std::function<void(const engine::Node::Ptr&)> action) {
  if (!btn) return;
  std::weak_ptr<engine::Node> weak = btn;
  // The handler is stored with the button, so a strong pointer in it would make the button keep
  // itself alive.
  Tools_Base::AddClickEvent(btn, [weak, action = std::move(action)] {
    if (auto b = weak.lock()) action(b);
  });
}

Opened open(const std::string& layoutFile) {
  Opened o;
  // Loaded first, so a failure returns both pointers empty and leaves the scene unchanged.
  auto layer = Tools_Base::CreateLayer(layoutFile);
  if (!layer) return o;
  o.run_layer = engine::Node::create();
  // Without a running scene the tree is still built, but only the returned pointers hold it.
  if (auto scene = host().director.getRunningScene()) scene->addChild(o.run_layer);
  o.run_layer->addChild(layer);
  o.layer = layer;
  return o;
}

void showIn(const engine::Node::Ptr& layer) {
  auto tools = Tools_Base::global();
  const double scaleMin = tools ? tools->ScaleMin : 1;
  const double scaleMax = tools ? tools->ScaleMax : 1;
  if (auto popup = layer->getChildByName("popup")) {
    popup->setScale(0.01);
    popup->runAction(engine::EaseBackOut::create(engine::ScaleTo::create(0.5, scaleMin)));
  }
  if (auto shadow = layer->getChildByName("shadow")) shadow->setScale(scaleMax);
  const auto visible = host().director.getVisibleSize();
  // With the anchor in the middle, the position set next is the layer's centre.
  layer->setAnchorPoint({0.5, 0.5});
  layer->setPosition(visible.width / 2, visible.height / 2);
}

std::shared_ptr<engine::EditBox> editBox(const engine::Node::Ptr& placeholder,
                                         const engine::Node::Ptr& parent, const std::string& name,
                                         const std::string& placeholderText, int maxLength,
                                         bool password) {
  if (!placeholder || !parent) return nullptr;
  auto box = engine::EditBox::create(placeholder->getContentSize());
  box->setName(name);
  // The position is relative to the placeholder's own parent, so `parent` must be that node for
  // the box to land on the same spot.
  box->setPosition(placeholder->getPosition().x, placeholder->getPosition().y);
  box->setAnchorPoint({0.5, 0.5});
  box->setFontSize(26);
  box->setPlaceholderFontSize(26);
  box->setPlaceHolder(placeholderText);
  box->setPlaceholderFontColor({220, 220, 220});
  box->setMaxLength(maxLength);
  box->setTextHorizontalAlignment(engine::TextHAlignment::Left);
  box->setInputMode(engine::EditBox::InputMode::SingleLine);
  if (password) box->setInputFlag(engine::EditBox::InputFlag::Password);
  parent->addChild(box);
  return box;
}

}  // namespace lk::popup
