// The version-info login of the login screen: the one request every login ends in, and what
// each answer leads to.
#include "bootstrap/Statistical.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "bootstrap/json_patch.h"
#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/login/LoginLayer.h"
#include "platform/Host.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

constexpr const char* kWrongCredentials = "account_or_password_error";

// The box of a refused login; its OK takes an auto-login screen back to normal mode.
void showRefusal(const std::weak_ptr<LoginLayer>& weak) {
  // `autoLogining` is read when OK is pressed, not when the box opens. After a login by hand, OK
  // only closes the box.
  ShowLoginMsgBox("用户名或密码错误", [weak] {
    auto self = weak.lock();
    if (self && self->autoLogining) self->ShowAutoLoginUI(false);
  });
}

}  // namespace

bool LoginLayer::CheckValidJson(const std::string& text) {
  try {
    auto v = json_patch::old_decode(text);
    // Text can parse and still be no use as a record: a bare 12 is valid JSON but gives false,
    // while {} and [] give true.
    return v.is_object() || v.is_array();
  } catch (...) {
    return false;
  }
}

Task<bool> LoginLayer::getServerVersionInfo(std::weak_ptr<LoginLayer> weak) {
  auto data = LoginData::global();
  auto type = typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo");
  // False here makes the callers show the network box, though nothing was sent.
  if (!data || !type) co_return false;
  // 1. The request; a stored 3 (registration login) goes out as 2 with nothing in it.
  auto device = env().get<Device>(kDeviceSlot);
  const std::string package = device ? device->GetPackageName() : "";
  auto req = type->Create();
  (*req)["packageName"] = package;
  const int64_t stored = data->GetType();
  (*req)["type"] = stored == 3 ? int64_t{2} : stored;
  (*req)["account"] = stored == 3 ? std::string() : data->GetAccount();
  (*req)["password"] = stored == 3 ? std::string() : data->GetPassword();
  print("package:", package);
  // 2.
  if (auto self = weak.lock()) {
    // Comes first because it creates the strip when there is none; tips and percent do nothing
    // without one.
    self->ShowLoadingNode(true);
    self->SetLoadingTips(TR("正在检查版本信息..."));
    self->SetLoadingPercent(0);
  }
  // 3.
  auto answer = co_await gNet_SendRequest(req);
  // Releases the request now, since this frame may live on through the whole hot update awaited
  // below.
  req.reset();
  // 4.
  if (auto self = weak.lock()) self->SetLoadingPercent(100);
  // Leaves the full bar on view for half a second. The screen may go meanwhile, so it is locked
  // again afterwards.
  co_await SleepSecs(0.5);
  if (auto self = weak.lock()) self->ShowLoadingNode(false);
  // 5.
  if (!answer) {
    print("PKG_Client_Login_GetServerVersionInfo got no answer");
    co_return false;
  }
  const std::string& name = answer->typeName();
  // 6.
  if (name == "PKG_Login_Client_ServerVersionInfo") {
    const std::string info = (*answer)["info"].asString();
    // Tested before the JSON check: this text is no JSON and would otherwise be reported as an
    // invalid record.
    if (info == kWrongCredentials) {
      showRefusal(weak);
      // True means the user has already been told; false would put the network box on top of the
      // refusal.
      co_return true;
    }
    if (CheckValidJson(info)) {
      // The record is loaded even when the screen is gone; only the steps that need the strip are
      // skipped then.
      if (auto record = env().get<hotfixJson>("hotfixJson")) record->LoadServerJson(info);
      auto self = weak.lock();
      if (!self) co_return true;
      std::weak_ptr<LoginStrip> strip = std::static_pointer_cast<LoginStrip>(self);
      // A shared pointer left in this frame would keep the screen alive through the wait below, so
      // only the weak strip goes on.
      self.reset();
      co_await GetVersionDone(strip);
      co_return true;
    }
    UploadData("ScriptError",
               {{"result", true}, {"reason", "Invalid login hotfix json:" + info}});
    co_return false;
  }
  // 7.
  if (name == "PKG_Generic_Error") {
    // A number that cannot be converted counts as 0 and so ends in the refusal box.
    const auto code = Int64ToNumber((*answer)["number"].asInt()).value_or(0);
    // Only -6 closes the game, once OK is pressed. Other codes are handled as a refused login;
    // -113 differs from them just in leaving no log line.
    if (code == -6) {
      ShowLoginMsgBox("服务器未响应", [] { host().director.end(); });
    } else {
      if (code != -113)
        print("PKG_Client_Login_GetServerVersionInfo PKG_Generic_Error\nmessage:" +
              (*answer)["message"].asString() + "\nnumber:" + detail::numberText(code));
      showRefusal(weak);
    }
    co_return true;
  }
  // 8.
  print("PKG_Client_Login_GetServerVersionInfo 发送失败");
  // Reached by an answer of any other type, which the callers treat like no answer.
  co_return false;
}

}  // namespace lk
