#pragma once
// Where the error and statistics report, and the log file's path, find the parts of the
// system that come from upper layers.
//
// The report fills its record from `LoginData`, `Device`, `SettingData`, `hotfixJson` and the
// lobby's `GameData` only when they exist. Those live in the launcher package and the lobby,
// above this layer, and some of them are replaced during a run. So each of them registers a
// source here once, when its module loads; a source looks its global up afresh at every call
// and answers nothing (std::nullopt) while the global does not exist. A source that is not
// registered counts as a global that does not exist, so the report works before any of them
// is loaded and uses each as soon as it is there. A source may raise; the report then keeps
// the field's default.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lk {

struct ReportSources {
  // GetPackageName(): the package name; nothing while no packaging configuration names one.
  std::function<std::optional<std::string>()> packageName;
  // LoginData: nothing while LoginData or its account record `accDatas` does not exist;
  // otherwise the record's `account_id`, or 0 when it has none.
  std::function<std::optional<nlohmann::json>()> accountId;
  // Device:GetDeviceID() and Device:GetSystemModel(); nothing while Device does not exist.
  std::function<std::optional<std::string>()> deviceId;
  std::function<std::optional<std::string>()> systemModel;
  // Device:HasStoragePermission() and Device:GetExternalPath(), for the log file's place.
  std::function<std::optional<bool>()> hasStoragePermission;
  std::function<std::optional<std::string>()> externalPath;
  // SettingData:GetNetworkIP() and SettingData:GetNetworkPort(); nothing while SettingData
  // does not exist. The port may be a number or, from the user defaults, a text.
  std::function<std::optional<nlohmann::json>()> networkIP;
  std::function<std::optional<nlohmann::json>()> networkPort;
  // The lobby's GameData as an object (its `game_id` and `level_id` members, where it has
  // them); nothing while the lobby has not defined GameData.
  std::function<std::optional<nlohmann::json>()> gameData;
  // hotfixJson: the local version of a module ("launcherkit", "hall"); nothing while the
  // record does not exist or holds no version of that module.
  std::function<std::optional<std::string>(const std::string& module)> localVersion;
};

// The registered sources; upper layers assign their members, tests reset it whole.
ReportSources& reportSources();

}  // namespace lk
