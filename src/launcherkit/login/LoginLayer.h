#pragma once
// `LoginLayer`: the login screen (module "launcherkit.src.login.LoginLayer", global
// "LoginLayer"), the last screen of the start-up task, shown through `BottomLayer`.
//
// This is the screen on its layout "launcherkit/res/studio/csb/LoginLayer.csb": "bg" and
// "panel" (holding "btn_facebook", "btn_guest", "btn_password", "btn_service" and
// "btn_return") as direct children, and "logo", "info" and "LangCombo" below. It scales the
// background by the larger screen ratio and the panel by the smaller, both centred. Its
// buttons do not act yet.
#include <memory>
#include <string>

#include "launcherkit/base/BottomLayer.h"
#include "platform/engine/Node.h"

namespace lk {

class LoginLayer : public engine::Layer {
 public:
  static constexpr const char* kModule = "launcherkit.src.login.LoginLayer";
  static constexpr const char* kGlobal = "LoginLayer";
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/LoginLayer.csb";

  // A new screen on its layout; nullptr when the layout cannot be loaded.
  static std::shared_ptr<LoginLayer> create();
  static ScreenClass screenClass();
  // Registers the module; it returns the screen class.
  static void registerModule();

  std::string kind() const override { return "LoginLayer"; }
  void onEnter() override;
  void AdjustUI();
};

}  // namespace lk
