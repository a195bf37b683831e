#include "launcherkit/login/RegisterLayer.h"

#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/LoginLayer.h"
#include "launcherkit/login/PopupKit.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/TextFormat.h"

namespace lk {

using engine::Node;

namespace {

constexpr double kClickInterval = 0.4;

// Empty when the box was never made or has gone with its popup.
std::string textOf(const RegisterLayer::Input& in) {
  auto box = in.box.lock();
  return box ? box->getText() : "";
}

struct Refusal {
  int64_t code;
  const char* box;
  const char* line;
};

// Maps an error number to the text shown and, where `line` is set, a more exact reason for the
// log. Number -3 shows a general request to try again and logs that the phone model was empty; -4
// has no log line.
constexpr Refusal kRefusals[] = {
    {-1, "用户名或密码为空", nullptr},
    {-2, "包名为空", nullptr},
    {-3, "注册失败，请重试", "获取到的手机型号为空"},
    {-4, "已达到注册限制", nullptr},
    {-5, "用户名非法，请新输入", nullptr},
    {-6, "用户名或密码错误", "设置用户和密码错误"},
};

}  // namespace

std::shared_ptr<RegisterLayer> RegisterLayer::state() {
  static auto s = std::make_shared<RegisterLayer>();
  return s;
}

Task<> RegisterLayer::Open(std::any, Ref) {
  auto o = popup::open(kLayout);
  // The fields are left as they were when the layout cannot be loaded.
  if (!o.layer) co_return;
  run_layer = o.run_layer;
  layer = o.layer;
  auto popupNode = layer->getChildByName("popup");
  if (!popupNode) co_return;
  std::weak_ptr<RegisterLayer> weak = state();
  popup::hookButton(popupNode->getChildByName("btn_close"), [weak](const Node::Ptr&) {
    if (auto s = weak.lock()) s->OnBtnClose();
  });
  popup::hookButton(popupNode->getChildByName("_lang_btn_register"), [weak](const Node::Ptr& b) {
    if (auto s = weak.lock()) s->OnBtnRegister(b);
  });
  accountInput = initInputNode(popupNode->getChildByName("Node_1"), false, 4, 12);
  passwordInput = initInputNode(popupNode->getChildByName("Node_2"), true, 8, 16);
  confirmPasswordInput = initInputNode(popupNode->getChildByName("Node_3"), true, 8, 16);
  popup::showIn(layer);
}

Task<> RegisterLayer::Close() {
  if (run_layer) run_layer->removeFromParent();
  run_layer.reset();
  layer.reset();
  co_return;
}

void RegisterLayer::OnBtnClose() { gStates_CloseAsync(state()); }

RegisterLayer::Input RegisterLayer::initInputNode(const Node::Ptr& root, bool isPassword, int min,
                                                  int max) {
  Input in;
  in.min = min;
  in.max = max;
  // The limits are set even without a node. The input then reads as empty text.
  if (!root) return in;
  const char* names[] = {"account", "password", "confirm"};
  // Both password inputs come through here, so the node's name tells them apart: "Node_2" is the
  // password, any other the confirmation.
  const char* name = !isPassword ? names[0] : (root->getName() == "Node_2" ? names[1] : names[2]);
  in.box = popup::editBox(root->getChildByName("text_input"), root, name,
                          TRFormat("字母和数字%d至%d位", {min, max}), max, isPassword);
  return in;
}

// `tipFmt` needs two number places, filled with the lower and upper limit: the account's tip names
// 4 and 12.
bool RegisterLayer::checkInput(const Input& input, const std::string& tipFmt) {
  if (Tools_Base::formatString(textOf(input), input.min, input.max)) return true;
  if (auto tools = Tools_Base::global()) tools->ShowMsgBox(TRFormat(tipFmt, {input.min, input.max}));
  return false;
}

void RegisterLayer::OnBtnRegister(const Node::Ptr& button) {
  if (!Tools_Base::PreventContinuousClick(button, kClickInterval)) return;
  // A registration connects afresh, which would drop the connection of a login under way.
  if (!LoginLayer::CanStartLogin()) return;
  if (!checkInput(accountInput, "账户名称长度%d至%d位")) return;
  if (!checkInput(passwordInput, "账户密码长度%d至%d位")) return;
  if (textOf(confirmPasswordInput) != textOf(passwordInput)) {
    if (auto tools = Tools_Base::global()) tools->ShowMsgBox(TR("两次输入的密码不相同"));
    return;
  }
  go(registerTask, textOf(accountInput), textOf(passwordInput));
}

Task<void> RegisterLayer::registerTask(std::string account, std::string password) {
  if (auto screen = LoginLayer::shown()) {
    auto connect = screen->ConnectNetwork();  // holds nothing of the screen
    screen.reset();
    (void)co_await std::move(connect);
  }
  auto type = typeRegistry()->find("PKG_Client_Login_RegisterAccount");
  if (!type) co_return;
  auto device = env().get<Device>(kDeviceSlot);
  auto req = type->Create();
  (*req)["packageName"] = device ? device->GetPackageName() : "";
  (*req)["clientType"] = device ? device->GetSystemModel().value_or("") : "";
  (*req)["phoneType"] = device ? device->GetPhoneType() : -1;
  (*req)["device_id"] = device ? device->GetDeviceID().value_or("") : "";
  (*req)["account_name"] = account;
  (*req)["password"] = password;
  gNet_Dump(req);  // the dump leaves every password field out
  if (auto tools = Tools_Base::global()) tools->ShowWaiting();
  auto answer = co_await gNet_SendRequest(req);
  req.reset();
  if (answer) gNet_Dump(answer);
  if (auto tools = Tools_Base::global()) tools->HideWaiting();
  if (!answer) {
    ShowLoginMsgBox(LoginLayer::kNetFailText);
    co_return;
  }
  const std::string& name = answer->typeName();
  if (name == "PKG_Login_Client_RegisterAccountInfo") {
    ShowLoginMsgBox("注册成功", [account, password] {
      if (LoginLayer::CanStartLogin()) {
        if (auto data = LoginData::global()) {
          data->SetType(LoginData::TYPE::PWD);
          data->SetAccount(account);
          data->SetPassword(password);
        }
        LoginLayer::LoginOnShownScreen();
      }
      gStates_CloseAsync(state());
    });
    co_return;
  }
  if (name == "PKG_Generic_Error") {
    const auto code = Int64ToNumber((*answer)["number"].asInt()).value_or(0);
    for (const auto& r : kRefusals) {
      if (r.code != code) continue;
      ShowLoginMsgBox(r.box);
      if (r.line) print(r.line);
      co_return;
    }
    ShowLoginMsgBox(LoginLayer::kNetFailText);
    print("未知错误码:", code);
  }
}

}  // namespace lk
