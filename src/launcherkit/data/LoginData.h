#pragma once
// `LoginData`: how the user logs in (module "launcherkit.src.data.LoginData"; the package
// main keeps the one instance in the global `LoginData`).
//
// It keeps the login type, the auto-login and remember-password flags, the account text and
// password of the login under way (memory only) and the account record `accDatas`, a JSON
// object that survives restarts under the user-defaults key "Account". The record's keys:
// `username`, `account_id`, `fbid`, `acc_name`, `pwd_name`, `vtrtual_id`, `vtrtual_name`
// (spelt so in stored records). Every key may be absent; readers treat an absent key as an
// empty one.
//
// The remembered password `pwd_name` is in the record in memory like any other key, but it
// is never stored in the clear: the JSON under "Account" leaves it out and its value is the
// protected credential store's entry "launcher.login.pwd_name" (platform/store/
// CredentialStore.h). A record that an earlier version stored with `pwd_name` inside its JSON
// is read, the password moved into the credential store and the record written again
// without it, at once. Where the store cannot be reached the password is remembered for the
// run only.
//
// Migration: when "Account" is empty, the older generation's keys ("UserName_1",
// "UserID_1", "facebookID_1", "acc_name", "pwd_name") are read once into the record when
// "UserName_1" holds a name; the older "pwd_name" is emptied and the user-defaults file is
// renamed to its path without its last four characters followed by "_bf.xml".
//
// `SaveAccDatas` never writes an empty record: "Account" then keeps what it held.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lk {

class LoginData {
 public:
  struct TYPE {
    static constexpr int64_t GUEST = 0;
    static constexpr int64_t FACKBOOK = 1;
    static constexpr int64_t PWD = 2;
  };
  static constexpr const char* kModule = "launcherkit.src.data.LoginData";
  static constexpr const char* kGlobal = "LoginData";

  // The constructor: the type and auto-login flag from the user defaults, the record built.
  LoginData();
  static std::shared_ptr<LoginData> global();
  static void registerModule();

  bool IsAutoLogin() const { return is_auto_login; }
  void SetAutoLogin(bool flag);
  bool GetIsSavePwd() const { return isSavePwd; }
  void SetIsSavePwd(bool flag) { isSavePwd = flag; }
  int64_t GetType() const { return current_type; }
  void SetType(int64_t type);
  // Nothing (absent) reads as the empty text.
  std::string GetAccount() const { return current_account.value_or(""); }
  void SetAccount(std::optional<std::string> account) { current_account = std::move(account); }
  std::string GetPassword() const { return current_password.value_or(""); }
  void SetPassword(std::optional<std::string> password) { current_password = std::move(password); }

  nlohmann::json& InitAccDatas();
  std::string GetOldUserName() const;
  std::string GetOldAccountID() const;
  std::string GetOldFacebookID() const;
  std::string GetOldAccName() const;
  std::string GetOldPwd() const;
  void SaveAccDatas();
  void ModifyAccDatas(const std::string& key, nlohmann::json value);

  // A key of the record as text: "" when absent or null, numbers in their decimal form.
  std::string accText(const std::string& key) const;

  int64_t current_type = TYPE::GUEST;
  std::optional<std::string> current_account = std::string();
  std::optional<std::string> current_password = std::string();
  bool isSavePwd = true;
  nlohmann::json accDatas = nlohmann::json::object();
  bool is_auto_login = false;
};

}  // namespace lk
