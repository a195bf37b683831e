#pragma once
// `FacebookSingle`: turns a Facebook login on the device into the Facebook id the launcher
// logs in with (module "launcherkit.src.login.FacebookSingle"; the package main keeps the
// one instance in the global `FacebookSingle`, made right after `LoginData`).
//
// `currentFbid` starts from the saved record's `fbid` when that is a non-empty text and
// changes only through `setCurrentFbid`; it is never written to the record.
//
// `getFBToken` asks the host for a Facebook login and waits (one yield a frame) for its one
// answer: a token, "cancel" or "error". Windows answers the placeholder "stub_login" at once,
// which goes to the server like a real token; Android calls the activity's "facebookLogin"
// (the callback gets one text), iOS PlatBridge's "LoginFB" (the callback's table holds the
// text in `str`). Where no token can come (Mac and other systems, or a host without the
// method) the answer is "error" at once, so no task waits for ever. The token is never
// logged, dumped or reported.
//
// `getFBIDByToken` verifies the token with the login server
// (`PKG_Client_Login_ClientVerificationFacebook`) and gives the Facebook id, or nothing after
// showing the user why.
#include <memory>
#include <optional>
#include <string>

#include "runtime/Task.h"

namespace lk {

class FacebookSingle {
 public:
  static constexpr const char* kModule = "launcherkit.src.login.FacebookSingle";
  static constexpr const char* kGlobal = "FacebookSingle";

  FacebookSingle();
  static std::shared_ptr<FacebookSingle> global();
  static void registerModule();

  void setCurrentFbid(std::optional<std::string> id) { currentFbid = std::move(id); }
  std::optional<std::string> getCurrentFbid() const { return currentFbid; }
  Task<std::string> getFBToken();
  Task<std::optional<std::string>> getFBIDByToken(std::string token);

  std::optional<std::string> currentFbid;
};

}  // namespace lk
