#pragma once
// The start-up shell's message box, shown by the shell's `show_msgbox` and by the launcher
// package update. It is the shared box (MsgBoxBase.h) on the layout
// "bootstrap/res/csb/MsgBoxBaseLayer.csb", loaded through the guarded loader and translated;
// its buttons scale while pressed and play no sound; its scale factors are taken once, when
// its module loads, from the visible size then.
//
// Module `bootstrap.src.MsgBoxBaseLayer`.
#include <memory>

#include "bootstrap/MsgBoxBase.h"

namespace lk::bootstrap {

class MsgBoxBaseLayer : public MsgBoxBase {
 public:
  static constexpr const char* kModule = "bootstrap.src.MsgBoxBaseLayer";
  static constexpr const char* kLayout = "bootstrap/res/csb/MsgBoxBaseLayer.csb";

  // A new box; nullptr (logged) when its layout is missing, bad or lacks a node.
  static std::shared_ptr<MsgBoxBaseLayer> create();

 protected:
  void installClick(const engine::Node::Ptr& button, std::function<void()> action) override;
  BoxScales scales() const override;
};

}  // namespace lk::bootstrap
