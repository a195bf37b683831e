#pragma once
// The waiting overlay: a full-screen layer that swallows every touch from the moment it is
// shown, and after half a second dims the screen and shows a looping animation with the text
// "连接中，请稍后". Only `Tools_Base::ShowWaiting` and `HideWaiting` create and remove it.
//
// On entering the stage it builds its children and puts itself at z-order 9999999, above
// everything (message boxes lie at 10000): a dim panel (local z 2, so it also covers the
// animation and the texts), its touch listener, the skeletal animation "loading" (track 0,
// looping, 120 above the centre) and two labels 60 above the centre, the black one 2 left of
// and 2 above the white one drawn over it; all hidden, the panel at opacity 0. A sequence of
// 0.5 s delay then turns the panel's opacity to 80 and shows the rest. Removing the overlay
// takes its listener and a pending delay with it, so a wait shorter than 0.5 s blocks touches
// without showing anything.
//
// Module `launcherkit.src.msg.WaitingLayer`.
#include <memory>

#include "platform/engine/Node.h"
#include "platform/engine/SkeletonAnimation.h"
#include "platform/engine/ui/Label.h"
#include "platform/engine/ui/Layout.h"

namespace lk {

class WaitingLayer : public engine::Layer {
 public:
  static constexpr int kZOrder = 9999999;
  static constexpr const char* kSkeleton = "waitting/texiao_loading.skel";
  static constexpr const char* kAtlas = "waitting/texiao_loading.atlas";

  static std::shared_ptr<WaitingLayer> create();
  std::string kind() const override { return "WaitingLayer"; }
  void onEnter() override;

  std::shared_ptr<engine::Layout> dimPanel() const { return dim_.lock(); }
  std::shared_ptr<engine::SkeletonAnimation> animation() const { return animation_.lock(); }
  std::shared_ptr<engine::Label> text() const { return text_.lock(); }
  std::shared_ptr<engine::Label> textCopy() const { return textCopy_.lock(); }

 private:
  void build();
  void reveal();
  bool built_ = false;
  std::weak_ptr<engine::Layout> dim_;
  std::weak_ptr<engine::SkeletonAnimation> animation_;
  std::weak_ptr<engine::Label> text_, textCopy_;
};

}  // namespace lk
