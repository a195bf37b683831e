/*
 * Resolves the login host and port from stored overrides or the navigation configuration, and
 * spreads the news of a settings change. Dispatch first refreshes the running scene's textures and
 * then notifies the listeners on the event bus. Loading the module also connects the host and port
 * to the error report, through whichever instance the Env slot holds when the report asks.
 */
#include "launcherkit/data/SettingData.h"

#include <any>
#include <vector>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/ReportSources.h"
#include "launcherkit/base/Dispatcher.h"
#include "platform/Host.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/TextureRecord.h"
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

namespace {

// Loads every button's and image's textures again from the paths they were given, so that a
// relative path finds the file of the new language on the rebuilt search paths. Each image is
// loaded as the kind it was loaded as; an empty path loads nothing.
void reloadTextures(const engine::Node::Ptr& scene) {
  std::vector<engine::Node::Ptr> buttons, images;
  scene->getChildrenByType("Button", &buttons);
  for (const auto& node : buttons) {
    auto record = engine::getTexturesPath(node);
    auto button = std::dynamic_pointer_cast<engine::Button>(node);
    // The record must hold exactly three entries, taken below as normal, pressed and disabled. A
    // button without such a record keeps the textures it has.
    if (!record || !button || record->items.size() != 3) continue;
    const auto& items = record->items;
    button->loadTextureNormal(items[0].file, static_cast<engine::TextureResType>(items[0].type));
    button->loadTexturePressed(items[1].file, static_cast<engine::TextureResType>(items[1].type));
    button->loadTextureDisabled(items[2].file, static_cast<engine::TextureResType>(items[2].type));
  }
  scene->getChildrenByType("ImageView", &images);
  for (const auto& node : images) {
    auto record = engine::getTexturesPath(node);
    auto image = std::dynamic_pointer_cast<engine::ImageView>(node);
    // An image has a single texture, so any other count is skipped.
    if (!record || !image || record->items.size() != 1) continue;
    image->loadTexture(record->items[0].file,
                       static_cast<engine::TextureResType>(record->items[0].type));
  }
}

}  // namespace

// Textures are reloaded before the listeners run, so a listener that sets a texture of its own is
// not overwritten by the reload. The object must be owned by a shared_ptr, since shared_from_this
// throws otherwise. A missing scene or bus skips only its own step.
void SettingData::Dispatch() {
  if (auto scene = host().director.getRunningScene()) reloadTextures(scene);
  if (auto bus = env().get<Dispatcher>(kDispatcherSlot))
    bus->Dispatch(EventKey(shared_from_this()));
}

void registerSettingDataModule() {
  modules().registerLoader(kSettingDataModule, [](const std::string&) -> std::any {
    auto& src = reportSources();
    // Both readers look up the slot at call time because the instance returned below is not yet
    // published there; until it is, they may find nothing.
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
      // GetNetworkPort signals "no port" with a JSON null, which is turned into an absent value
      // for the report.
      if (port.is_null()) return std::nullopt;
      return port;
    };
    return std::make_shared<SettingData>();
  });
}

}  // namespace lk
