#pragma once
// The interface between the launcher and a downloaded lobby package ("hall", and the
// optional "exchange"): what a package library exports, what the launcher hands it, and the
// launcher's view of every lobby item it calls, reads or writes.
//
// A package is native code: a shared library at `lib/lib<package>.so` inside the package's
// tree (`download/src/<package>/`), built against the launcher's headers and resolved against
// the launcher's own symbols when it is opened. It exports exactly two things:
//
//   extern "C" const std::uint32_t lk_lobby_interface_version;  // == kLobbyInterfaceVersion
//   extern "C" void lk_lobby_package_entry(lk::LobbyPackageHost& host);
//
// The launcher reads the version before it calls anything of the library and refuses a
// library built for another version. The entry registers the package's module loaders
// (`provideModule`); the launcher's module cache then loads those modules by name.
//
// Lifetime: the library stays open while anything of it is referenced: a cached module
// value, a loader, or a value passed through `hold` (every global the package defines goes
// through it). Once the last of them is gone the library is closed; the next load of one of
// its modules opens it again from the tree as it is then, checked again. Code of the package
// that the launcher calls always runs under such a reference. Anything else the package
// leaves with the launcher (event listeners, tasks, scheduler entries, node callbacks) must
// hold a value from `hold` itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcherkit/LobbyGameManager.h"
#include "launcherkit/login/LobbyService.h"
#include "runtime/ModuleCache.h"

namespace lk {

inline constexpr std::uint32_t kLobbyInterfaceVersion = 1;
inline constexpr const char* kLobbyVersionSymbol = "lk_lobby_interface_version";
inline constexpr const char* kLobbyEntrySymbol = "lk_lobby_package_entry";

class LobbyPackageHost {
 public:
  // The package's name ("hall") and its tree, ending in "/".
  virtual const std::string& packageName() const = 0;
  virtual const std::string& treePath() const = 0;
  // Registers the loader of one module of the package, by its full name ("hall.src.main").
  virtual void provideModule(const std::string& name, ModuleCache::Loader loader) = 0;
  // A value that owns `value` and keeps the library open while it lives; released, it
  // releases `value` first. See `holdForLauncher` for the typed form.
  virtual std::shared_ptr<void> hold(std::shared_ptr<void> value) = 0;

 protected:
  ~LobbyPackageHost() = default;
};

using LobbyPackageEntry = void (*)(LobbyPackageHost& host);

// `value` as the launcher may keep it (a global, say): the same object, held through `hold`.
template <class T>
std::shared_ptr<T> holdForLauncher(LobbyPackageHost& host, std::shared_ptr<T> value) {
  T* raw = value.get();
  return std::shared_ptr<T>(host.hold(std::move(value)), raw);
}

// The base of the lobby's module values that the launcher keeps in globals: the modules
// "hall.src.hallnew.data.UserData", "...GameData" and "hall.src.hallnew.Tools" give a
// std::shared_ptr<LobbyObject> (the hand-over stores it in `UserData`, `GameData`, `Tools`).
struct LobbyObject {
  virtual ~LobbyObject() = default;
};

// The lobby's `GameData`: the error report reads its game and level ids when present.
struct LobbyGameData : LobbyObject {
  std::optional<std::int64_t> game_id;
  std::optional<std::int64_t> level_id;
};

// The lobby's customer-service panel and error uploader (`LobbyServicePanel`,
// `LobbyErrorUpload`, `LobbyErrorUploader`) are declared with the login screen's service
// exchange, which is what uses them (launcherkit/login/LobbyService.h).

// The lobby's optional entry function, the global `LogicMain`.
using LobbyLogicMain = std::function<void()>;
inline constexpr const char* kLogicMainSlot = "LogicMain";

// Module names and globals of the interface.
namespace lobby {
inline constexpr const char* kUserDataModule = "hall.src.hallnew.data.UserData";
inline constexpr const char* kGameDataModule = "hall.src.hallnew.data.GameData";
inline constexpr const char* kToolsModule = "hall.src.hallnew.Tools";
inline constexpr const char* kDefModule = "hall.src.common.Def";
inline constexpr const char* kConstGameModule = "hall.src.common.const_game";
inline constexpr const char* kGameInfoManagerModule = "hall.src.common.GameInfoManager";
inline constexpr const char* kMainModule = "hall.src.main";
inline constexpr const char* kExchangeMainModule = "exchange.src.main";
inline constexpr const char* kChatLayerModule = "hall.src.hallnew.layers.lobby.ChatLayer";
inline constexpr const char* kServiceModelModule = lk::kServiceModelModule;
inline constexpr const char* kServicePanelModule = lk::kServicePanelModule;
inline constexpr const char* kErrorUploadModule = lk::kErrorUploadModule;
// The Windows test photo, a base64 PNG text (std::string) from the lobby's resources.
inline constexpr const char* kTestPhotoModule = "bas64StrPng";

inline constexpr const char* kUserDataSlot = "UserData";
inline constexpr const char* kGameDataSlot = "GameData";
inline constexpr const char* kToolsSlot = "Tools";
}  // namespace lobby

}  // namespace lk
