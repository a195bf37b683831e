/*
 * Routes module names to the libraries of the lobby packages. The resolver maps a name to its
 * package, and the loader it gives picks or opens the library, runs the package's own loader and
 * ties the library to the module being loaded. The table here holds weak references, so it never
 * keeps a library open by itself.
 */
#include "launcherkit/lobby/LobbyPackages.h"

#include <map>

#include "bootstrap/ReportSources.h"
#include "launcherkit/lobby/LobbyLibrary.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

struct Current {
  std::weak_ptr<LobbyLibrary> library;
  int loading = 0;  // loads of the package's modules under way
};
std::map<std::string, Current> gCurrent;

bool packageCached(const std::string& package) {
  for (const auto& name : modules().loadedNames())
    if (lobbyPackageOf(name) == package) return true;
  return false;
}

// The library the package's next module comes from.
std::shared_ptr<LobbyLibrary> libraryFor(const std::string& package) {
  Current& c = gCurrent[package];
  // A live library is not enough. If its modules were dropped but some held value keeps it open, a
  // new one is opened from the tree. `loading` covers a nested load, when the outer module may not
  // be listed as cached yet.
  if (auto lib = c.library.lock(); lib && (c.loading > 0 || packageCached(package))) return lib;
  std::string refusal;
  auto lib = LobbyLibrary::open(package, &refusal);
  if (!lib) throw ModuleError(refusal);
  c.library = lib;
  return lib;
}

std::any loadFromPackage(const std::string& package, const std::string& name) {
  auto lib = libraryFor(package);
  auto loader = lib->loaderFor(name);
  if (!loader) throw ModuleError("lobby package " + package + " has no module " + name);
  // Counts down in the destructor, so a loader that throws also restores the count. The reference
  // stays valid because map nodes do not move when other packages are added.
  struct Loading {
    int& n;
    explicit Loading(int& count) : n(count) { ++n; }
    ~Loading() { --n; }
  } loading(gCurrent[package].loading);
  std::any value = (*loader)(name);
  // Lets a cached module keep its library open even when its value holds no reference of its own.
  modules().tieToLoadingModule(lib);
  return value;
}

std::optional<nlohmann::json> gameDataOfLobby() {
  // An object of another type casts to null and is reported as no data.
  auto data = std::dynamic_pointer_cast<LobbyGameData>(
      env().get<LobbyObject>(lobby::kGameDataSlot));
  if (!data) return std::nullopt;
  nlohmann::json j = nlohmann::json::object();
  if (data->game_id) j["game_id"] = *data->game_id;
  if (data->level_id) j["level_id"] = *data->level_id;
  return j;
}

}  // namespace

std::string lobbyPackageOf(const std::string& moduleName) {
  if (moduleName == lobby::kTestPhotoModule) return "hall";
  for (const char* p : {"hall", "exchange"}) {
    const std::string prefix = std::string(p) + ".";
    // The dot in the prefix keeps "hallway.x" out, and a bare "hall." belongs to no package.
    if (moduleName.size() > prefix.size() && moduleName.compare(0, prefix.size(), prefix) == 0)
      return p;
  }
  return {};
}

void registerLobbyPackages() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    modules().addResolver([](const std::string& name) -> std::optional<ModuleCache::Loader> {
      std::string package = lobbyPackageOf(name);
      if (package.empty()) return std::nullopt;
      return ModuleCache::Loader([package](const std::string& n) {
        return loadFromPackage(package, n);
      });
    });
  }
  reportSources().gameData = gameDataOfLobby;
}

bool checkLobbyPackage(const std::string& package) {
  // The entry runs here too, but its loaders sit on this temporary object and `gCurrent` is left
  // alone.
  return LobbyLibrary::open(package, nullptr) != nullptr;
}

}  // namespace lk
