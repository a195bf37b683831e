/*
 * Blocks input at once and shows its picture later. Entering the stage builds the children hidden
 * on the first entry, then starts a delayed action that calls `reveal`. The node tree owns the
 * children; the fields only watch them, so `reveal` and the accessors cope with a child that is
 * gone.
 */
#include "launcherkit/msg/WaitingLayer.h"

#include "bootstrap/MsgBoxBase.h"
#include "launcherkit/base/Tools_Base.h"
#include "platform/Host.h"
#include "platform/engine/Action.h"
#include "platform/engine/Touch.h"
#include "runtime/Translate.h"

namespace lk {

using namespace engine;

std::shared_ptr<WaitingLayer> WaitingLayer::create() {
  return Tools_Base::CreateLayerAs<WaitingLayer>(std::nullopt);
}

void WaitingLayer::onEnter() {
  Layer::onEnter();
  // `onEnter` runs again when the layer is put back on a stage; its children are still there, so
  // building twice would double them. The delay is started on each entry.
  if (!built_) build();
  setLocalZOrder(kZOrder);
  // A strong pointer in the callback would keep the layer alive for as long as the pending action
  // exists.
  std::weak_ptr<WaitingLayer> weak = std::static_pointer_cast<WaitingLayer>(shared_from_this());
  runAction(Sequence::create({DelayTime::create(0.5), CallFunc::create([weak] {
                                if (auto self = weak.lock()) self->reveal();
                              })}));
}

void WaitingLayer::build() {
  built_ = true;
  // The kit's scale fields when the package has set them; the screen's now otherwise.
  auto tools = Tools_Base::global();
  const bootstrap::BoxScales scales =
      tools ? bootstrap::BoxScales{tools->visibleSize, tools->ScaleMax, tools->ScaleMin}
            : bootstrap::BoxScales::of(host().director.getVisibleSize());
  const double w = scales.visibleSize.width;
  const double h = scales.visibleSize.height;

  auto dim = Layout::create();
  dim->setName("dim");
  dim->setContentSize(scales.visibleSize);
  dim->setPosition(0, 0);
  dim->setBackGroundColorType(Layout::BackGroundColorType::Solid);
  dim->setBackGroundColor({1, 1, 1});
  // Fully transparent, yet the panel is present and visible, so its listener takes touches before
  // anything can be seen.
  dim->setBackGroundColorOpacity(0);
  auto listener = TouchListener::create();
  listener->swallowTouches = true;
  // Returning true claims the touch; together with `swallowTouches` this keeps it from the
  // listeners below.
  listener->onTouchBegan = [](const Touch&) { return true; };
  dim->addTouchListener(listener);
  addChild(dim, 2);
  dim_ = dim;

  auto anim = SkeletonAnimation::createWithBinaryFile(kSkeleton, kAtlas);
  anim->setName("loading");
  anim->setAnchorPoint({0.5, 0.5});
  anim->setOpacityModifyRGB(false);
  anim->setAnimation(0, "loading", true);
  // Positions count from the lower left corner. With a visible area of 1280 x 720 the animation
  // lies at (640, 480), the black text at (640, 420) and its copy at (642, 418).
  anim->setPosition(w / 2, h / 2 + 120);
  anim->setScale(scales.scaleMin);
  anim->setVisible(false);
  addChild(anim, 0);
  animation_ = anim;

  const std::string words = TR("连接中，请稍后");
  auto text = Label::createWithSystemFont(words, "", 40);
  text->setName("text");
  text->setAnchorPoint({0.5, 0.5});
  text->setPosition(w / 2, h / 2 + 60);
  text->setTextColor({0, 0, 0});
  text->setScale(scales.scaleMin);
  text->setVisible(false);
  addChild(text, 0);
  text_ = text;

  // The black label acts as the shadow: this copy gets no colour of its own and is added later at
  // the same z-order, so it is drawn on top.
  auto copy = Label::createWithSystemFont(words, "", 40);
  copy->setName("text_copy");
  copy->setAnchorPoint({0.5, 0.5});
  copy->setPosition(w / 2 + 2, h / 2 + 58);
  copy->setScale(scales.scaleMin);
  copy->setVisible(false);
  addChild(copy, 0);
  textCopy_ = copy;
}

void WaitingLayer::reveal() {
  // Opacity runs from 0 to 255, so 80 dims the screen by about 31 percent.
  if (auto d = dim_.lock()) d->setBackGroundColorOpacity(80);
  if (auto a = animation_.lock()) a->setVisible(true);
  if (auto l = text_.lock()) l->setVisible(true);
  if (auto l = textCopy_.lock()) l->setVisible(true);
}

}  // namespace lk
