#include "launcherkit/login/PasswordLoginLayer.h"

#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_sound.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/login/LoginLayer.h"
#include "launcherkit/login/PopupKit.h"
#include "launcherkit/login/RegisterLayer.h"
#include "platform/engine/ui/Widget.h"
#include "runtime/Log.h"
#include "runtime/TextFormat.h"

namespace lk {

using engine::Node;

namespace {

constexpr double kClickInterval = 0.4;

}  // namespace

// Created on first use and kept for the life of the program; the button handlers and the calls
// that close the popup all refer to this one object.
std::shared_ptr<PasswordLoginLayer> PasswordLoginLayer::state() {
  static auto s = std::make_shared<PasswordLoginLayer>();
  return s;
}

Task<> PasswordLoginLayer::Open(std::any, Ref) {
  auto o = popup::open(kLayout);
  if (!o.layer) co_return;
  // Stored before the popup node is looked up, so `Close` can still take the layer off the scene
  // when that node is missing and `Open` ends early.
  run_layer = o.run_layer;
  layer = o.layer;
  auto popupNode = layer->getChildByName("popup");
  if (!popupNode) co_return;
  std::weak_ptr<PasswordLoginLayer> weak = state();
  auto self = [weak] { return weak.lock(); };
  popup::hookButton(popupNode->getChildByName("btn_close"), [self](const Node::Ptr&) {
    if (auto s = self()) s->OnBtnClose();
  });
  popup::hookButton(popupNode->getChildByName("_lang_btn_login"), [self](const Node::Ptr& b) {
    if (auto s = self()) s->OnBtnLogin(b);
  });
  popup::hookButton(popupNode->getChildByName("_lang_btn_register"), [self](const Node::Ptr& b) {
    if (auto s = self()) s->OnBtnRegister(b);
  });
  popup::hookButton(popupNode->findChild("btn_service"), [self](const Node::Ptr& b) {
    if (auto s = self()) s->OnBtnService(b);
  });
  // The forgotten-password group goes with customer service, which the lobby brings.
  const bool chat = lobbyModuleLoads(lobby::kChatLayerModule);
  if (auto forget = popupNode->findChild("node_forget_passwd")) forget->setVisible(chat);
  // The remember mark.
  auto data = LoginData::global();
  if (auto gou = std::dynamic_pointer_cast<engine::Widget>(popupNode->getChildByName("gou"))) {
    // The opacity is the mark's on-off state as well as its look: 0 is off, anything else on. The
    // node stays in place when off, so it can still be touched to switch it on again.
    gou->setOpacity(data && data->GetIsSavePwd() ? 255 : 0);
    gou->setTouchEnabled(true);
    // Held weakly, since a listener stored on the widget that owned the widget would keep it alive
    // for good.
    std::weak_ptr<engine::Widget> weakGou = gou;
    gou->addTouchEventListener([weakGou](const Node::Ptr&, engine::TouchEventType t) {
      if (t != engine::TouchEventType::Ended) return;
      auto g = weakGou.lock();
      auto d = LoginData::global();
      if (!g || !d) return;
      if (auto sound = GSound::global()) sound->clickSound();
      const bool on = g->getOpacity() == 0;
      g->setOpacity(on ? 255 : 0);
      d->SetIsSavePwd(on);
    });
  }
  // The edit boxes, filled from the record.
  auto name = popup::editBox(popupNode->getChildByName("text_name"), popupNode, "name",
                             TRFormat("%d至%d位", {4, 12}), 12, false);
  auto pwd = popup::editBox(popupNode->getChildByName("text_password"), popupNode, "password",
                            TRFormat("%d至%d位", {8, 16}), 16, true);
  if (data && name) name->setText(data->accText("acc_name"));
  if (data && pwd) pwd->setText(data->accText("pwd_name"));
  // Weak references: the boxes belong to the popup's node tree and go with it.
  editTxt_name = name;
  editTxt_password = pwd;
  popup::showIn(layer);
}

Task<> PasswordLoginLayer::Close() {
  // `run_layer` is empty when the layout could not be loaded, and `Close` then only resets the
  // fields.
  if (run_layer) run_layer->removeFromParent();
  run_layer.reset();
  layer.reset();
  co_return;
}

void PasswordLoginLayer::OnBtnClose() { gStates_CloseAsync(state()); }

void PasswordLoginLayer::OnBtnLogin(const Node::Ptr& button) {
  if (!Tools_Base::PreventContinuousClick(button, kClickInterval)) return;
  // The popup stays open over the strip while its login runs: a tap meanwhile changes nothing,
  // neither the record nor the login under way.
  if (!LoginLayer::CanStartLogin()) return;
  auto nameBox = editTxt_name.lock();
  auto pwdBox = editTxt_password.lock();
  const std::string account = nameBox ? nameBox->getText() : "";
  const std::string password = pwdBox ? pwdBox->getText() : "";
  auto tools = Tools_Base::global();
  if (!tools) return;
  if (Tools_Base::HasSpace(account)) {
    tools->ShowMsgBox(TR("账号不能含有空白字符"));
    return;
  }
  const int nameLen = Tools_Base::GetStringWordNum(account);
  if (nameLen < 4 || nameLen > 12) {
    tools->ShowMsgBox(TRFormat("%d至%d位", {4, 12}));
    return;
  }
  const int pwdLen = Tools_Base::GetStringWordNum(password);
  if (pwdLen < 8 || pwdLen > 16) {
    tools->ShowMsgBox(TRFormat("%d至%d位", {8, 16}));
    return;
  }
  auto data = LoginData::global();
  if (!data) return;
  print("LoginData:GetIsSavePwd()", data->GetIsSavePwd());
  if (!data->GetIsSavePwd()) {
    data->ModifyAccDatas("acc_name", "");
    data->ModifyAccDatas("pwd_name", "");
    data->SaveAccDatas();
  }
  SendPKG(account, password);
}

// The type, account and password must all be set before the last call, as the login is started
// without arguments. Nothing is checked here; `OnBtnLogin` has done that.
void PasswordLoginLayer::SendPKG(const std::string& account, const std::string& password) {
  auto data = LoginData::global();
  if (!data) return;
  data->SetType(LoginData::TYPE::PWD);
  data->SetAccount(account);
  data->SetPassword(password);
  LoginLayer::LoginOnShownScreen();
}

void PasswordLoginLayer::OnBtnRegister(const Node::Ptr& button) {
  if (!Tools_Base::PreventContinuousClick(button, kClickInterval)) return;
  gStates_SetAsync(RegisterLayer::state());
}

// Customer service runs on the login screen, so nothing happens when no such screen is shown.
void PasswordLoginLayer::OnBtnService(const Node::Ptr& button) {
  if (!Tools_Base::PreventContinuousClick(button, kClickInterval)) return;
  if (auto screen = LoginLayer::shown()) screen->OnBtnService();
}

}  // namespace lk
