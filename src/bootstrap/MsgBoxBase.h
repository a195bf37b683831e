#pragma once
// The message box that both copies share (the start-up shell's `MsgBoxBaseLayer` and the
// package's): a plain object that owns the root node of its layout.
//
// Layout nodes: the root's children "Panel" (the full-screen panel behind the dialog) and
// "bg" (the dialog), and below "bg" the message "text" and the buttons "_lang_btn_ok",
// "_lang_btn_confirm" and "_lang_btn_cancel". A layout that lacks one of them gives a log
// line and no box.
//
// Showing: the text shows the message; with both callbacks the confirm and cancel buttons are
// shown, otherwise only OK. The root goes onto the running scene at z-order 10000, and the
// dialog grows from scale 0 to 1.1 times the smaller screen ratio in 0.15 s and settles at the
// ratio in 0.05 s more. A button calls its callback while the box is still on the scene, then
// closes the box; a callback that raises is logged by the global error handler and the box
// closes all the same, so a failing callback never leaves a dialog nobody can dismiss. OK
// calls the confirm callback (so with only a cancel callback, OK just closes).
//
// Ownership: until shown, the box holds its root; once shown, the scene holds the root and the
// root holds the box, so the box lives exactly as long as it is on the scene. Every message
// gets a new box; a box is shown once.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/Types.h"

namespace lk::bootstrap {

// The screen's size and its ratios to the design size 1280 x 720.
struct BoxScales {
  engine::Size visibleSize;
  double scaleMax = 1;  // full-screen parts
  double scaleMin = 1;  // dialogs
  static BoxScales of(engine::Size visible);
};

class MsgBoxBase : public std::enable_shared_from_this<MsgBoxBase> {
 public:
  static constexpr int kZOrder = 10000;
  static constexpr const char* kHeldBy = "__msgbox";

  virtual ~MsgBoxBase() = default;

  void ShowMsgBox(const std::string& msg, std::function<void()> on_confirm = {},
                  std::function<void()> on_cancel = {});
  void OnBtnOKClick();
  void OnBtnConfirmClick();
  void OnBtnCancelClick();
  // Removes the root from its parent.
  void close();

  engine::Node::Ptr root() const { return root_.lock(); }
  engine::Node::Ptr Panel() const { return Panel_.lock(); }
  engine::Node::Ptr bg() const { return bg_.lock(); }

 protected:
  // Takes the fields from the layout's root, installs the click handling on the three
  // buttons and hides them. False, with a log line, when a node is missing.
  bool InitUI(const engine::Node::Ptr& layoutRoot, const std::string& layoutName);
  // Scales "Panel" by the larger ratio and "bg" by the smaller, both at the screen's centre.
  void AdjustUI();
  virtual void installClick(const engine::Node::Ptr& button, std::function<void()> action) = 0;
  virtual BoxScales scales() const = 0;

 private:
  void press(std::function<void()> callback);
  engine::Node::Ptr ownedRoot_;
  engine::Node::WeakPtr root_, Panel_, bg_, text_, ok_, confirm_, cancel_;
  std::function<void()> on_confirm_, on_cancel_;
};

}  // namespace lk::bootstrap
