// The login screen's customer-service exchange: a temporary chat account from the lobby
// service, kept in the saved record, the push handler for the service's messages and the
// lobby's service panel.
#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/LobbyService.h"
#include "launcherkit/login/LoginLayer.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

// Serves twice: as the handler's key in the registration and as the event name sent on the
// dispatcher.
constexpr const char* kPushKey = "OnReceiveCustomerServiceMsg";

// Accepts the id as a number or as text. `std::stod` reads the leading number, so "12ab" gives 12,
// while "" or "abc" throws and ends as 0, like null and other kinds.
double idNumber(const nlohmann::json& id) {
  if (id.is_number()) return id.get<double>();
  if (id.is_string()) {
    try {
      return std::stod(id.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// The id for the error line: text is kept unchanged, even when it is not a number, and anything
// but text or a number becomes "0".
std::string idText(const nlohmann::json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return detail::numberText(id.get<double>());
  return "0";
}

}  // namespace

void LoginLayer::registAccForChat(nlohmann::json accountid, std::string username) {
  // Both values move into the task, which holds no reference to the screen and can outlive it.
  go(chatTask, std::move(accountid), std::move(username));
}

Task<void> LoginLayer::chatTask(nlohmann::json accountid, std::string username) {
  co_await connectNetwork();
  auto type = typeRegistry()->find("PKG_Client_Lobby_RegisterTempMsgService");
  // Left before the waiting mark is shown, so there is nothing to undo.
  if (!type) co_return;
  auto req = type->Create();
  (*req)["accountid"] = static_cast<int64_t>(idNumber(accountid));
  (*req)["username"] = username;
  gNet_Dump(req);
  if (auto tools = Tools_Base::global()) tools->ShowWaiting();
  auto answer = co_await gNet_SendRequest(req);
  // Hidden right after the wait and ahead of the branches, so none of the exits below has to do
  // it.
  if (auto tools = Tools_Base::global()) tools->HideWaiting();
  if (!answer) {
    ShowLoginMsgBox(kNetFailText);
    print("发包失败???");
    co_return;
  }
  const std::string& name = answer->typeName();
  if (name == "PKG_Lobby_Client_RegisterTempMsgServiceResult") {
    const int64_t id = (*answer)["accountid"].asInt();
    const std::string user = (*answer)["username"].asString();
    if (auto data = LoginData::global()) {
      // Both values are changed before the one save. `OnBtnService` reads them back on a later
      // click and offers the same temporary account again.
      data->ModifyAccDatas("vtrtual_name", user);
      data->ModifyAccDatas("vtrtual_id", id);
      data->SaveAccDatas();
    }
    print("虚拟账号来咯");
    gNet_Dump(answer);
    auto& m = modules();
    // The order is service module, message handler, panel: a message that arrives once the panel
    // is open already has a handler.
    m.require(kServiceModelModule);
    if (auto push = typeRegistry()->find("PKG_Lobby_Client_Message"))
      gNetHandlers_Register(push, kPushKey, [](const MessagePtr& msg, int32_t) {
        // Looked up for each message, so a dispatcher replaced later is still the one used;
        // without one the message is dropped.
        if (auto bus = env().get<Dispatcher>(kDispatcherSlot))
          bus->Dispatch(std::string(kPushKey), msg, {}, true);
      });
    auto panel = m.require<LobbyServicePanel>(kServicePanelModule);
    if (!panel) co_return;
    // The upload address and the account are filled in before the state is requested, so the panel
    // does not open without them.
    panel->uploadimageUrl = (*answer)["url"].asString();
    panel->setVirAcc(id, user);
    gStates_SetAsync(panel);
    co_return;
  }
  if (name == "PKG_Generic_Error") {
    const std::string line =
        "service get virAcc error:||" + idText(accountid) + "||" + (*answer)["message"].asString();
    // `line` is captured by copy, since the job may run after this coroutine's frame is gone.
    go([line]() {
      auto upload = modules().require<LobbyErrorUpload>(kErrorUploadModule);
      if (!upload) return;
      if (auto uploader = upload->create()) uploader->uploadLog(line);
    });
    ShowLoginMsgBox(kNetFailText);
    print("为何会给我发 PKG_Generic_Error");
    gNet_Dump(answer);
  }
}

}  // namespace lk
