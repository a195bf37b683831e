#include "launcherkit/PackageMain.h"

#include <functional>
#include <memory>

#include "bootstrap/BuildConfigAccess.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/bootstrap/init.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LanguageLayer.h"
#include "launcherkit/login/LoginLayer.h"
#include "launcherkit/login/TranslatePatch.h"
#include "launcherkit/sdk/Sdk.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/downloader/init.h"
#include "launcherkit/PackageLog.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/login/DownloadingLauncherKit.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/Dispatcher.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/lobby/LobbyPackages.h"
#include "launcherkit/login/DownloadingHall.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/base/g_sound.h"
#include "platform/Host.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

constexpr const char* kBuildConfigDefaults = "launcherkit.src.BuildConfig";

// The package's defaults over the shell's BuildConfig: the table is kept (an empty one is
// made when the shell left none); the accessor `IsShowLoginFaceBookButton` reads it.
void loadBuildConfigDefaults() {
  modules().require(kBuildConfigDefaults);
}

void packageMain() {
  // 1. The frame pump comes first; it runs from the first frame after this load.
  mainLoopCallback(gUpdate);
  // 2.
  InitRequires();
  // 3.
  start_log();
  // 4. `List_Int32_` serves older generated script code only; the message types here are
  // described by the catalogues, so there is nothing to define.
  // 5. The start-up task runs from the next frame on.
  go_("startup", StartupTask);
}

}  // namespace

bool IsShowLoginFaceBookButton() {
  auto config = buildConfig();
  if (!config || !config->is_object()) return true;
  auto it = config->find("ShowLoginFaceBookButton");
  if (it == config->end()) return true;
  return !(it->is_null() || (it->is_boolean() && !it->get<bool>()));
}

void InitRequires() {
  auto& m = modules();
  // 1. BuildConfig defaults.
  loadBuildConfigDefaults();
  // 2. Device, in landscape.
  if (m.canLoad(kDeviceModule)) {
    auto device = m.require<Device>(kDeviceModule);
    env().set<Device>(kDeviceSlot, device);
    if (device) device->setScreenType(Device::H_Screen_Type);
  }
  // 3. The constant tables.
  m.require(kConstDefModule);
  // 4. The event bus.
  env().set<Dispatcher>("Dispatcher", std::make_shared<Dispatcher>());
  // 5. The network module (with the task pool and ObjMgr).
  gNet_Load();
  // 6-8. The timers, UI states and per-frame functions are part of the package itself.
  // 9. The settings.
  env().set<SettingData>(kSettingDataSlot, m.require<SettingData>(kSettingDataModule));
  // 10. The screen kit.
  Tools_Base::registerModule();
  env().set<Tools_Base>(Tools_Base::kGlobal, m.require<Tools_Base>(Tools_Base::kModule));
  // 11. The package's own translator front end, search paths, error handler and reporter,
  // which replace the shell's.
  m.require(kPackageTranslatorModule);
  // 12. Sound.
  GSound::registerModule();
  m.require(GSound::kModule);
  // 13. The bottom-layer manager: the module gives the class, the global is a new object.
  BottomLayer::registerModule();
  if (auto make = std::any_cast<std::function<std::shared_ptr<BottomLayer>()>>(
          &m.require(BottomLayer::kModule)))
    env().set<BottomLayer>(BottomLayer::kGlobal, (*make)());
  // 14. The language chooser's screen class.
  LanguageLayer::registerModule();
  env().set<ScreenClass>(LanguageLayer::kGlobal, m.require<ScreenClass>(LanguageLayer::kModule));
  // 15. The hot-update engine, and its one poll.
  m.require(kDownloaderInitModule);
  if (auto mgr = sDownloadMgr()) mgr->Init();
  // 16. A new hot-update record.
  m.require(kHotfixJsonModule);
  env().set<hotfixJson>("hotfixJson", std::make_shared<hotfixJson>());
}

void registerLauncherModules() {
  auto& m = modules();
  registerDeviceModule(m);
  registerConstDefModule();
  registerSettingDataModule();
  registerPackageTranslatorModules();
  registerDownloaderModules();
  Tools_Base::registerModule();
  GSound::registerModule();
  BottomLayer::registerModule();
  LanguageLayer::registerModule();
  LoginLayer::registerModule();
  registerDownloadingLauncherKitModule();
  LoginData::registerModule();
  FacebookSingle::registerModule();
  if (!m.canLoad(kSdkModule)) registerSdkModules(m);
  registerTranslatePatchModule();
  registerDownloadingHallModule();
  registerLobbyPackages();
  m.registerLoader(kBuildConfigDefaults, [](const std::string&) -> std::any {
    if (!buildConfig()) setBuildConfig(nlohmann::json::object());
    return {};
  });
  m.registerLoader(kPackageMainModuleName, [](const std::string&) -> std::any {
    installPackageLog();
    protectedCall(packageMain);
    return {};
  });
}

}  // namespace lk
