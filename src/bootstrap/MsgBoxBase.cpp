/*
 * Ties the nodes of a loaded layout to a message box, shows it on the running scene and leads each
 * button to its callback and then to closing. InitUI must succeed before anything else has an
 * effect; AdjustUI then places the dialog, and ShowMsgBox passes ownership from the box to the
 * scene. While shown, the root keeps the box alive through a user value, which close erases.
 * Subclasses supply the click handling and the scale factors.
 */
#include "bootstrap/MsgBoxBase.h"

#include <algorithm>

#include "platform/Host.h"
#include "platform/engine/Action.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/Text.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk::bootstrap {

using engine::Node;

BoxScales BoxScales::of(engine::Size visible) {
  const double sx = visible.width / 1280.0;
  // A 960 x 720 screen gives the ratios 0.75 and 1, so scaleMax is 1 and scaleMin is 0.75.
  const double sy = visible.height / 720.0;
  return BoxScales{visible, std::max(sx, sy), std::min(sx, sy)};
}

bool MsgBoxBase::InitUI(const Node::Ptr& layoutRoot, const std::string& layoutName) {
  if (!layoutRoot) return false;
  struct Want {
    const char* name;
    Node::WeakPtr* field;
    bool inBg;
  };
  const Want wants[] = {{"Panel", &Panel_, false},
                        {"bg", &bg_, false},
                        {"text", &text_, true},
                        {"_lang_btn_ok", &ok_, true},
                        {"_lang_btn_confirm", &confirm_, true},
                        {"_lang_btn_cancel", &cancel_, true}};
  Node::Ptr bg = layoutRoot->getChildByName("bg");
  for (const auto& w : wants) {
    Node::Ptr n =
        w.inBg ? (bg ? bg->getChildByName(w.name) : nullptr) : layoutRoot->getChildByName(w.name);
    if (!n) {
      print("MsgBoxBaseLayer: ", layoutName, " has no node ", w.inBg ? "bg/" : "", w.name);
      return false;
    }
    *w.field = n;
  }
  if (!std::dynamic_pointer_cast<engine::Text>(text_.lock())) {
    print("MsgBoxBaseLayer: ", layoutName, " has no text label bg/text");
    return false;
  }
  // Set only after every check has passed: after a failed InitUI root() stays empty, and
  // ShowMsgBox and close return at once.
  ownedRoot_ = layoutRoot;
  root_ = layoutRoot;
  // The buttons belong to the root, which the box owns until it is shown; a strong reference in
  // their actions would close a cycle and keep both alive.
  std::weak_ptr<MsgBoxBase> weak = weak_from_this();
  auto bind = [weak](void (MsgBoxBase::*method)()) {
    return [weak, method] {
      if (auto self = weak.lock()) (self.get()->*method)();
    };
  };
  installClick(ok_.lock(), bind(&MsgBoxBase::OnBtnOKClick));
  installClick(confirm_.lock(), bind(&MsgBoxBase::OnBtnConfirmClick));
  installClick(cancel_.lock(), bind(&MsgBoxBase::OnBtnCancelClick));
  ok_.lock()->setVisible(false);
  confirm_.lock()->setVisible(false);
  cancel_.lock()->setVisible(false);
  return true;
}

void MsgBoxBase::AdjustUI() {
  const BoxScales s = scales();
  const double cx = s.visibleSize.width / 2, cy = s.visibleSize.height / 2;
  if (auto p = Panel()) {
    p->setScale(s.scaleMax);
    p->setPosition(cx, cy);
  }
  if (auto b = bg()) {
    b->setScale(s.scaleMin);
    b->setPosition(cx, cy);
  }
}

void MsgBoxBase::ShowMsgBox(const std::string& msg, std::function<void()> on_confirm,
                            std::function<void()> on_cancel) {
  auto root = this->root();
  if (!root) return;
  if (auto t = std::dynamic_pointer_cast<engine::Text>(text_.lock())) t->setString(msg);
  // Worked out before the callbacks are moved into the fields, because a moved-from function can
  // no longer be tested reliably.
  const bool question = on_confirm && on_cancel;
  ok_.lock()->setVisible(!question);
  confirm_.lock()->setVisible(question);
  cancel_.lock()->setVisible(question);
  on_confirm_ = std::move(on_confirm);
  on_cancel_ = std::move(on_cancel);
  auto scene = host().director.getRunningScene();
  // ownedRoot_ is still set on this path, so the box keeps its root for as long as the caller
  // keeps the box.
  if (!scene) {
    print("MsgBoxBaseLayer: no running scene to show the box on");
    return;
  }
  root->setUserValue(kHeldBy, shared_from_this());
  scene->addChild(root, kZOrder);
  // Dropping this hold leaves no cycle between box and root, so a scene torn down without close
  // releases both.
  ownedRoot_.reset();
  const double s = scales().scaleMin;
  if (auto b = bg()) {
    b->setScale(0);
    // With a ratio of 0.75 the dialog grows to 0.825 and then settles at 0.75.
    b->runAction(engine::Sequence::create(
        {engine::ScaleTo::create(0.15, 1.1 * s), engine::ScaleTo::create(0.05, s)}));
  }
}

// The callback is taken by value, so the running function stays whole even if it replaces the
// callbacks stored in the box.
void MsgBoxBase::press(std::function<void()> callback) {
  auto keep = shared_from_this();  // closing drops the root's hold on the box
  if (callback) protectedCall(callback);
  close();
}

void MsgBoxBase::OnBtnOKClick() { press(on_confirm_); }
void MsgBoxBase::OnBtnConfirmClick() { press(on_confirm_); }
void MsgBoxBase::OnBtnCancelClick() { press(on_cancel_); }

void MsgBoxBase::close() {
  // This strong reference keeps the root alive after it leaves its parent, so that the user value
  // can still be erased.
  auto root = this->root();
  if (!root) return;
  root->removeFromParent();
  root->eraseUserValue(kHeldBy);
}

}  // namespace lk::bootstrap
