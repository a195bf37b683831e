#pragma once
// The hot-update records: `hotfix.json` (what this device has downloaded, kept across runs)
// and the server module table (what the hot-update web server offers in this run).
//
// Entries are JSON objects with `url`, `version`, `downloadpath`, `is_zip`, `zip_dir_name`,
// `dir_name`, `is_zipdone` and, in the record, `is_checked_md5`; unknown keys are kept. The
// record is written at once after every change, atomically (temporary file, flush, rename),
// so a crash leaves the old record or the new one.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lk {

class hotfixJson {
 public:
  // Empty record and server table, then LoadLocalInfos().
  hotfixJson();

  void LoadLocalInfos();
  // Builds the server table from the hot-update JSON of the login answer; nothing given
  // (std::nullopt) logs and changes nothing.
  void LoadServerJson(const std::optional<std::string>& text);
  void AddLauncherKitInfo(const std::string& url, const std::string& version);
  // Whether the file was written (the record in memory changes either way).
  bool SaveLocalInfo();
  void UpdateHotfixJson();
  void UpdateLocalInfos(const std::string& module);
  std::optional<std::string> GetLocalVersionForModule(const std::string& module);
  // Copies of the entries; an empty object when there is none.
  nlohmann::json GetLocalInfosByModule(const std::string& module) const;
  nlohmann::json GetServerInfosByModule(const std::string& module) const;
  bool GetCheckedMd5(const std::string& module) const;
  bool GetIsZipDone(const std::string& module) const;
  void SetZipDone(const std::string& module);
  bool SetCheckedMd5(const std::string& module, bool flag);

  nlohmann::json local_infos = nlohmann::json::object();
  nlohmann::json server_infos = nlohmann::json::object();
  std::string hotfixJsonPath;

 private:
  bool writeRecord();
};

// Whether a member counts as set: present, and neither null nor false (0 and "" count).
bool isTruthy(const nlohmann::json& obj, const char* key);

}  // namespace lk
