#pragma once
// The package's message box, the error and question dialog of the package and the login
// flow, shown through `Tools_Base::ShowMsgBox`. It behaves as the start-up shell's box
// (bootstrap/MsgBoxBase.h) on its own layout, "launcherkit/res/studio/csb/MsgBoxBaseLayer.csb",
// made through `Tools_Base::CreateLayer` (translated), with the kit's click handling (the
// click sound on release) and the kit's scale fields.
//
// Module `launcherkit.src.msg.MsgBoxBaseLayer`.
#include <memory>

#include "bootstrap/MsgBoxBase.h"

namespace lk {

class Tools_Base;

class MsgBoxBaseLayer : public bootstrap::MsgBoxBase {
 public:
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/MsgBoxBaseLayer.csb";

  // A new box laid out for the kit's scales; nullptr (logged) when its layout is missing, bad
  // or lacks a node.
  static std::shared_ptr<MsgBoxBaseLayer> create(const Tools_Base& tools);

 protected:
  void installClick(const engine::Node::Ptr& button, std::function<void()> action) override;
  bootstrap::BoxScales scales() const override { return scales_; }

 private:
  bootstrap::BoxScales scales_;
};

}  // namespace lk
