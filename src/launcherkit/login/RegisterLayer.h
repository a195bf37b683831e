#pragma once
// `RegisterLayer`: the registration popup, a UI state of its own group ("RegisterLayer"),
// opened from the password popup, which stays open below it.
//
// Layout "launcherkit/res/studio/csb/RegisterLayer.csb": "shadow" and "popup", below it
// "btn_close", "_lang_btn_register" and the input groups "Node_1" (account), "Node_2"
// (password) and "Node_3" (confirmation), each holding the placeholder "text_input" whose
// place its edit box takes.
//
// Checks, in order: the account of 4 to 12 ASCII letters and digits, the password of 8 to 16,
// the confirmation equal to the password. The request `PKG_Client_Login_RegisterAccount` is
// filled from `Device` and dumped to the log without its `password`. An accepted registration
// shows "注册成功", whose OK logs in with the new account (type `PWD`) and closes the popup;
// every refusal code has its own box, and the popup keeps its input.
#include <any>
#include <memory>
#include <string>

#include "launcherkit/base/g_states.h"
#include "platform/engine/Node.h"
#include "platform/engine/ui/EditBox.h"

namespace lk {

class RegisterLayer : public UIState {
 public:
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/RegisterLayer.csb";
  static std::shared_ptr<RegisterLayer> state();

  // An edit box that keeps its bounds.
  struct Input {
    std::weak_ptr<engine::EditBox> box;
    int min = 0, max = 0;
  };

  RegisterLayer() : UIState("RegisterLayer", "RegisterLayer") {}
  Task<> Open(std::any arg, Ref replaced) override;
  Task<> Close() override;

  void OnBtnClose();
  Input initInputNode(const engine::Node::Ptr& root, bool isPassword, int min, int max);
  bool checkInput(const Input& input, const std::string& tipFmt);
  void OnBtnRegister(const engine::Node::Ptr& button);

  bool opened = false;
  engine::Node::Ptr run_layer;
  engine::Node::Ptr layer;
  Input accountInput, passwordInput, confirmPasswordInput;

 private:
  static Task<void> registerTask(std::string account, std::string password);
};

}  // namespace lk
