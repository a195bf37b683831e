/*
 * Runs a Facebook login as two coroutines meant to be chained: getFBToken turns the platform's
 * callback into one awaited text, and getFBIDByToken trades that text with the login server for an
 * id. Failure travels in the same text, as the words "cancel" and "error", which the second half
 * turns into message boxes. Neither coroutine stores its result; in this code currentFbid is
 * filled by the constructor alone.
 */
#include "launcherkit/login/FacebookSingle.h"

#include <any>

#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/data/LoginData.h"
#include "platform/Host.h"
#include "platform/host/HostBridge.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

using bridge::TargetPlatform;

void showBox(const std::string& text) {
  if (auto tools = Tools_Base::global()) tools->ShowMsgBox(TR(text));
}

}  // namespace

FacebookSingle::FacebookSingle() {
  // The id is read once, at construction, so LoginData must be in place by then. A record with no
  // fbid, or one that is empty or not a text, leaves currentFbid without a value.
  if (auto data = LoginData::global()) {
    auto it = data->accDatas.find("fbid");
    if (it != data->accDatas.end() && it->is_string() && !it->get<std::string>().empty())
      currentFbid = it->get<std::string>();
  }
}

std::shared_ptr<FacebookSingle> FacebookSingle::global() {
  return env().get<FacebookSingle>(kGlobal);
}

void FacebookSingle::registerModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    return std::make_shared<FacebookSingle>();
  });
}

Task<std::string> FacebookSingle::getFBToken() {
  // Shared with the host callback, so an answer that comes after this coroutine is gone still
  // writes to live memory. An empty optional means "still waiting" to the loop below.
  auto answer = std::make_shared<std::optional<std::string>>();
  auto& app = host().app;
  switch (app.platform()) {
    case TargetPlatform::Windows:
      co_return "stub_login";
    case TargetPlatform::Android: {
      bridge::TextCallback cb = [answer](const std::string& text) {
        // The first answer wins; a repeated callback changes nothing.
        if (!*answer) *answer = text;
      };
      auto a = bridge::CallHostMethod(app.activityClass(), "facebookLogin",
                                      {std::string("facebookLogin"), cb},
                                      "(Ljava/lang/String;I)V");
      if (!a.ok) {
        logLine("facebookLogin: the host has no Facebook login");
        co_return "error";
      }
      break;
    }
    case TargetPlatform::IOS: {
      if (!app.ios().hasMethod("LoginFB")) {
        logLine("LoginFB: the host has no Facebook login");
        co_return "error";
      }
      bridge::TableCallback cb = [answer](const std::optional<bridge::IosTable>& t) {
        if (*answer) return;
        // A missing table, or one without "str", becomes "error", so the waiting loop ends on any
        // callback.
        std::string text = "error";
        if (t) {
          auto it = t->find("str");
          if (it != t->end()) text = bridge::scalarText(it->second);
        }
        *answer = text;
      };
      bridge::CallPlatBridge("LoginFB", {{"callback", cb}});
      break;
    }
    default:
      logLine("getFBToken: no Facebook login on this system");
      co_return "error";
  }
  while (!*answer) co_await yield();
  co_return **answer;
}

Task<std::optional<std::string>> FacebookSingle::getFBIDByToken(std::string token) {
  if (token == "cancel") {
    logLine("用户错误");
    showBox("你取消了该操作，请重试");
    co_return std::nullopt;
  }
  if (token == "error") {
    logLine("sdk错误");
    showBox("你需先安装facebook，如果没有，请取消服务。");
    co_return std::nullopt;
  }
  auto type = typeRegistry()->find("PKG_Client_Login_ClientVerificationFacebook");
  if (!type) co_return std::nullopt;
  auto req = type->Create();
  (*req)["token"] = token;
  // Emptied before the wait, so this coroutine does not hold the token while the server answers.
  token.clear();
  auto answer = co_await gNet_SendRequest(req);
  if (!answer) co_return std::nullopt;
  const std::string& name = answer->typeName();
  if (name == "PKG_Login_Client_ReceivedVerificationFacebook") {
    // State 1 alone yields an id: a state of 0, for instance, shows the box and gives nullopt. An
    // absent answer or an unexpected message type gives nullopt without a box.
    if ((*answer)["state"].asInt() == 1) co_return (*answer)["facebook_id"].asString();
    showBox("绑定失败");
    logLine("服务器返回fbid错误 登录失败");
    co_return std::nullopt;
  }
  if (name == "PKG_Generic_Error") {
    logLine("服务器返回fbid错误");
    showBox("绑定失败");
  }
  co_return std::nullopt;
}

}  // namespace lk
