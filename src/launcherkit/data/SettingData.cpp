#include "launcherkit/data/SettingData.h"

#include <any>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/ReportSources.h"
#include "launcherkit/base/Dispatcher.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

std::optional<std::string> SettingData::GetNetworkIP() const {
  std::string stored = userDefaults().getStringForKey(IP_Tag, "");
  if (!stored.empty()) return stored;
  if (auto cfg = env().get<ConfigParam>(kConfigParamSlot)) return cfg->loginIp;
  return std::nullopt;
}

nlohmann::json SettingData::GetNetworkPort() const {
  std::string stored = userDefaults().getStringForKey(Port_Tag, "");
  if (!stored.empty()) return stored;
  if (auto cfg = env().get<ConfigParam>(kConfigParamSlot)) return cfg->port;
  return nullptr;
}

void SettingData::SetNetworkParam(const std::string& ip, const std::string& port) {
  userDefaults().setStringForKey(IP_Tag, ip);
  userDefaults().setStringForKey(Port_Tag, port);
}

void SettingData::Dispatch() {
  if (auto bus = env().get<Dispatcher>(kDispatcherSlot))
    bus->Dispatch(EventKey(shared_from_this()));
}

void registerSettingDataModule() {
  modules().registerLoader(kSettingDataModule, [](const std::string&) -> std::any {
    auto& src = reportSources();
    src.networkIP = []() -> std::optional<nlohmann::json> {
      auto s = env().get<SettingData>(kSettingDataSlot);
      if (!s) return std::nullopt;
      if (auto ip = s->GetNetworkIP()) return *ip;
      return std::nullopt;
    };
    src.networkPort = []() -> std::optional<nlohmann::json> {
      auto s = env().get<SettingData>(kSettingDataSlot);
      if (!s) return std::nullopt;
      nlohmann::json port = s->GetNetworkPort();
      if (port.is_null()) return std::nullopt;
      return port;
    };
    return std::make_shared<SettingData>();
  });
}

}  // namespace lk
