#pragma once
// `PasswordLoginLayer`: the account-and-password login popup, a UI state of its own group
// ("PasswordLoginLayer"), opened by the login screen's password button.
//
// Layout "launcherkit/res/studio/csb/PasswordLoginLayer.csb": "shadow" and "popup", below it
// "btn_close", "_lang_btn_login", "_lang_btn_register", "gou" (the remember mark),
// "text_name" and "text_password" (the places of the edit boxes "name" and "password"), and
// anywhere below it "btn_service" and "node_forget_passwd" (shown only when the lobby's chat
// module loads).
//
// The login checks, in order: no blank or control byte in the account, 4 to 12 characters of
// account, 8 to 16 characters of password (UTF-8 characters; the password may hold
// anything). With the remember mark off, the record's `acc_name` and `pwd_name` are emptied
// and saved before the request goes out. The login itself runs on the login screen.
#include <any>
#include <memory>
#include <string>

#include "launcherkit/base/g_states.h"
#include "platform/engine/Node.h"
#include "platform/engine/ui/EditBox.h"

namespace lk {

class PasswordLoginLayer : public UIState {
 public:
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/PasswordLoginLayer.csb";
  static std::shared_ptr<PasswordLoginLayer> state();

  PasswordLoginLayer() : UIState("PasswordLoginLayer", "PasswordLoginLayer") {}
  Task<> Open(std::any arg, Ref replaced) override;
  Task<> Close() override;

  void OnBtnClose();
  void OnBtnLogin(const engine::Node::Ptr& button);
  void OnBtnRegister(const engine::Node::Ptr& button);
  void OnBtnService(const engine::Node::Ptr& button);
  void SendPKG(const std::string& account, const std::string& password);

  bool opened = false;
  engine::Node::Ptr run_layer;
  engine::Node::Ptr layer;
  std::weak_ptr<engine::EditBox> editTxt_name, editTxt_password;
};

}  // namespace lk
