#pragma once
// The login server as the demo and the end-to-end tests need it: the stand-in of
// LoginServer.h with the launcher's login exchanges, answered by a JSON configuration.
//
// Configuration (the "login" member of the dev server's file; every key optional):
//   "host": "127.0.0.1", "port": 18701 (plain TCP; 0 a free port, -1 none; a port that is
//                              not a whole number up to 65535 is refused, as for the others),
//   "tlsPort": -1, "cert": "cert.pem", "key": "key.pem" (TLS; paths from the file's folder),
//   "enetPort": -1 (reliable UDP),
//   "catalogues": "DIR"        resource root whose src/launcherkit/src/base/*.cat it reads
//                              (default: the tree's assets/),
//   "hotfix": {...}            the hot-update JSON of an accepted login (sent as its text),
//   "guest": RULE              the answer to a guest login (default "ok"),
//   "accounts": {NAME: {"password": TEXT, "answer": RULE}}   account-and-password logins;
//                              an unknown name or a wrong password gets "wrong",
//   "facebook": {"tokens": {TOKEN: {"state": 1, "facebook_id": ID, "facebook_name": N}
//                                  | {"error": CODE}},
//                "ids": {ID: RULE}}  logins by Facebook id (default "ok" for an id a token
//                              gives, "wrong" for any other),
//   "register": {"refuse": CODE, "names": {NAME: CODE}, "firstId": 200001}
//                              registration: a refusal for every request, or per name;
//                              otherwise an account is made (and kept for the run, so it
//                              can log in at once) unless a field is empty (-1 account or
//                              password, -2 package, -3 client type) or the name is taken
//                              (-5),
//   "service": {"accountid": N, "username": TEXT, "url": TEXT,
//               "messages": [{"content": TEXT, ...}], "pushAfterMs": 200,
//               "error": CODE, "message": TEXT}
//                              the temporary customer-service account and the messages
//                              pushed after it is granted, or a refusal.
// RULE: "ok" (the hot-update JSON), "wrong" (the text "account_or_password_error"),
//       "silent" (no answer), {"info": TEXT} (that text as the answer),
//       {"error": CODE, "message": TEXT} (PKG_Generic_Error); any of the object forms may
//       add "delayMs" for a late answer.
// Requests of a type the configuration names under "silent": [TYPE...] get no answer.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "devserver/lib/LoginServer.h"
#include "devserver/lib/LoginService.h"

namespace lk::devserver {

class LoginStandIn {
 public:
  // Nothing, with `error`, for a configuration it cannot use; `baseDir` is where relative
  // paths start.
  static std::unique_ptr<LoginStandIn> create(const nlohmann::json& config,
                                              const std::string& baseDir, std::string* error);
  ~LoginStandIn();

  bool start(std::string* error);
  LoginServer& server() { return *server_; }
  LoginService& service() { return *service_; }
  int port() const { return server_->port(); }

  // The configuration in force; tests change it between exchanges.
  nlohmann::json& config() { return config_; }
  // A line for each exchange (what came, what goes back); passwords and tokens never.
  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // Accounts made by registration in this run: name -> password.
  const std::map<std::string, std::string>& registered() const { return registered_; }

 private:
  LoginStandIn() = default;
  void install();
  void answerRule(const LoginService::Request& req, const nlohmann::json& rule);
  void onVersionInfo(const LoginService::Request& req);
  void onRegister(const LoginService::Request& req);
  void onFacebook(const LoginService::Request& req);
  void onTempService(const LoginService::Request& req);
  MessagePtr make(const std::string& typeName);
  void later(const nlohmann::json& rule, std::function<void()> fn);
  bool silenced(const std::string& typeName) const;
  void trace(const std::string& line) const {
    if (trace_) trace_("login server: " + line);
  }

  nlohmann::json config_;
  std::shared_ptr<TypeRegistry> registry_;
  std::unique_ptr<LoginServer> server_;
  std::unique_ptr<LoginService> service_;
  std::map<std::string, std::string> registered_;
  std::map<std::string, int64_t> registeredIds_;
  int64_t nextId_ = 200001;
  int64_t nextTemp_ = 900001;
  std::function<void(const std::string&)> trace_;
};

}  // namespace lk::devserver
