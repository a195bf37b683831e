#pragma once
// `SettingData`: the user's local settings the launcher needs (module
// "launcherkit.src.data.SettingData"; the package main keeps it in the global `SettingData`).
//
// - `language`: the chosen language id; 1 ("cn") when the module loads, 0 while no language
//   has been chosen. The start-up task and the language screens set it and store it in the
//   user-defaults integer "language".
// - The login host and port come from the navigation result unless the user-defaults texts
//   "Network_IP" and "Network_Port" hold an override ("" means none). They are read anew at
//   every call, so a change applies at the next connection.
// - `Dispatch()`, after a language change has rebuilt the search paths: reloads the textures
//   of the running scene's buttons and images and tells the event bus's listeners, under
//   the key that is this object itself, that the settings changed.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lk {

class SettingData : public std::enable_shared_from_this<SettingData> {
 public:
  int64_t language = 1;
  const std::string IP_Tag = "Network_IP";
  const std::string Port_Tag = "Network_Port";

  // The stored host when not empty, else `loginIp` of ConfigParam; nothing without either.
  std::optional<std::string> GetNetworkIP() const;
  // The stored port as its text when not empty, else `port` of ConfigParam as the service
  // sent it (a number or a text); null without either.
  nlohmann::json GetNetworkPort() const;
  // Stores both as texts; for the downloaded lobby.
  void SetNetworkParam(const std::string& ip, const std::string& port);
  void Dispatch();
};

inline constexpr const char* kSettingDataModule = "launcherkit.src.data.SettingData";
inline constexpr const char* kSettingDataSlot = "SettingData";

// Registers the module: loading it makes a fresh SettingData (returned, not yet the global)
// and makes the error report read the host and port through the global.
void registerSettingDataModule();

}  // namespace lk
