/*
 * Keeps the login choices and the account record, splitting the record between two stores: the
 * password goes to the credential store and the other keys go as JSON to the user defaults.
 * Construction rebuilds the record from both, or from the older keys when no JSON is stored. After
 * that, edits through ModifyAccDatas stay in memory until SaveAccDatas writes both parts.
 */
#include "launcherkit/data/LoginData.h"

#include <any>
#include <cstdio>
#include <filesystem>

#include "bootstrap/ReportSources.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

constexpr const char* kAccountKey = "Account";
constexpr const char* kPwdKey = "pwd_name";

// Null, arrays and objects give "". Floats keep up to 14 significant digits without trailing
// zeros, so 12.0 becomes "12" and 0.5 stays "0.5".
std::string textOf(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", v.get<double>());
    return buf;
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return "";
}

// The record as it is stored: every key but the password.
std::string storedForm(nlohmann::json record) {
  // The record was passed by value, so this erases the password from a copy and the caller's
  // record in memory keeps it.
  record.erase(kPwdKey);
  return encodeJson(record);
}

// The older generation's user-defaults file is kept beside the store as its path without the
// last four characters followed by "_bf.xml". The store's file is the live store here, so it
// is copied, not moved: moving it would take every other setting with it.
void setAsideOlderFile() {
  const std::string path = userDefaults().getFilePath();
  // Guards the subtraction below, which would wrap around for a shorter path. With "a/Data.xml"
  // the copy is named "a/Data_bf.xml".
  if (path.size() < 4) return;
  const std::string aside = path.substr(0, path.size() - 4) + "_bf.xml";
  std::error_code ec;
  // The error code overload keeps a failed copy from throwing; the result is not checked, so the
  // migration goes on without the copy.
  std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

LoginData::LoginData() {
  auto& ud = userDefaults();
  current_type = ud.getIntegerForKey("login_type", TYPE::GUEST);
  current_account = std::string();
  current_password = std::string();
  isSavePwd = true;
  InitAccDatas();
  is_auto_login = ud.getBoolForKey("auto_login", false);
}

std::shared_ptr<LoginData> LoginData::global() { return env().get<LoginData>(kGlobal); }

void LoginData::registerModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    // The report looks up the global at each call, so it follows whichever instance is current. It
    // gets nothing while there is no instance, and 0 when the record has no account id.
    reportSources().accountId = []() -> std::optional<nlohmann::json> {
      auto data = LoginData::global();
      if (!data) return std::nullopt;
      auto it = data->accDatas.find("account_id");
      if (it == data->accDatas.end() || it->is_null()) return nlohmann::json(0);
      return *it;
    };
    return std::make_shared<LoginData>();
  });
}

void LoginData::SetAutoLogin(bool flag) {
  is_auto_login = flag;
  userDefaults().setBoolForKey("auto_login", flag);
}

void LoginData::SetType(int64_t type) {
  current_type = type;
  userDefaults().setIntegerForKey("login_type", type);
}

// Replaces the whole record and returns a reference to the member, so a later call changes what an
// earlier caller's reference shows. Stored text that does not decode to an object becomes an empty
// record; it does not start the migration, which needs "Account" to be empty.
nlohmann::json& LoginData::InitAccDatas() {
  auto& ud = userDefaults();
  const std::string stored = ud.getStringForKey(kAccountKey, "");
  if (!stored.empty()) {
    auto decoded = decodeJson(stored);
    nlohmann::json record =
        decoded && decoded->is_object() ? std::move(*decoded) : nlohmann::json::object();
    std::optional<std::string> inMemory;
    if (auto it = record.find(kPwdKey); it != record.end()) {
      // A record of an earlier version: its password moves into the protected store and the
      // record is written again without it, at once.
      const std::string pwd = textOf(*it);
      credentialStore().write(kRememberedPasswordKey, pwd);
      record.erase(it);
      ud.setStringForKey(kAccountKey, storedForm(record));
      if (!pwd.empty()) inMemory = pwd;
    }
    if (auto pwd = credentialStore().read(kRememberedPasswordKey))
      record[kPwdKey] = *pwd;
    else if (inMemory)
      record[kPwdKey] = *inMemory;  // the store is out of reach: remembered for this run only
    accDatas = std::move(record);
    return accDatas;
  }

  nlohmann::json record = nlohmann::json::object();
  // Without an old name the record stays empty and SaveAccDatas writes nothing, so the next
  // construction looks for the older keys again. With one, the old password must be read into the
  // record before its key is emptied below.
  if (!GetOldUserName().empty()) {
    record["username"] = GetOldUserName();
    record["account_id"] = GetOldAccountID();
    record["fbid"] = GetOldFacebookID();
    record["acc_name"] = GetOldAccName();
    record[kPwdKey] = GetOldPwd();
    ud.setStringForKey("pwd_name", "");
    setAsideOlderFile();
  }
  accDatas = std::move(record);
  SaveAccDatas();
  return accDatas;
}

std::string LoginData::GetOldUserName() const {
  return userDefaults().getStringForKey("UserName_" + std::to_string(1), "");
}
std::string LoginData::GetOldAccountID() const {
  return userDefaults().getStringForKey("UserID_" + std::to_string(1), "");
}
std::string LoginData::GetOldFacebookID() const {
  return userDefaults().getStringForKey("facebookID_" + std::to_string(1), "");
}
std::string LoginData::GetOldAccName() const {
  return userDefaults().getStringForKey("acc_name", "");
}
std::string LoginData::GetOldPwd() const { return userDefaults().getStringForKey("pwd_name", ""); }

void LoginData::SaveAccDatas() {
  if (!accDatas.is_object() || accDatas.empty()) return;
  // An absent password reads as "" here, and that is what the credential store is given. The
  // isSavePwd flag is not consulted, so a caller that must not keep the password has to clear it
  // in the record first.
  credentialStore().write(kRememberedPasswordKey, accText(kPwdKey));
  userDefaults().setStringForKey(kAccountKey, storedForm(accDatas));
}

void LoginData::ModifyAccDatas(const std::string& key, nlohmann::json value) {
  // Indexing by key throws on JSON such as a number or an array, so a record that is not an object
  // is started afresh.
  if (!accDatas.is_object()) accDatas = nlohmann::json::object();
  accDatas[key] = std::move(value);
}

std::string LoginData::accText(const std::string& key) const {
  if (!accDatas.is_object()) return "";
  auto it = accDatas.find(key);
  return it == accDatas.end() ? "" : textOf(*it);
}

}  // namespace lk
