#pragma once
// Loading catalogue modules.
//
// A catalogue module name maps to a schema file: `launcherkit.src.base.client_login` is
// `launcherkit/src/base/client_login.cat`, looked up through the search paths of FileUtils
// (where the writable `download/src/` stands before the app's own `src/`, so a downloaded
// copy wins), or under explicit root folders in turn (tools and tests).
//
// Loading a list of modules is one transaction: every file is read, parsed and checked first
// (each may refer to types of the files before it and of the catalogues already loaded), and
// only when all of them pass are they committed to the registry, in order. A failure names the
// module, the file and the line, and leaves the registry exactly as it was.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalogue.h"
#include "catalog/TypeRegistry.h"

namespace lk {

// Where catalogue files are found: through the search paths of `fileUtils()` (the default),
// or under explicit root folders, searched in order.
class CatalogueFiles {
 public:
  CatalogueFiles() = default;
  explicit CatalogueFiles(std::vector<std::string> roots)
      : roots_(std::move(roots)), searchPaths_(false) {}
  // Through the search paths, leaving out every search path inside `folder` (ending in "/"):
  // the app's own copies, without the writable download tree in front of them.
  static CatalogueFiles searchPathsOutside(std::string folder);

  // The file of a module, or nothing (also for a name that is not a module name).
  std::optional<std::string> find(const std::string& moduleName) const;
  std::optional<std::string> read(const std::string& path) const;
  const std::vector<std::string>& roots() const { return roots_; }
  bool usesSearchPaths() const { return searchPaths_; }
  // "a.b.c" -> "a/b/c.cat"
  static std::string relativePath(const std::string& moduleName);
  // Dot-separated words of letters, digits and '_', so a name can never reach outside the
  // folders it is looked up in.
  static bool isModuleName(std::string_view name);

 private:
  std::vector<std::string> roots_;
  bool searchPaths_ = true;
  std::string excluded_;  // with searchPaths_: search paths inside it are left out
};

struct [[nodiscard]] CatalogueLoad {
  std::vector<std::shared_ptr<const Catalogue>> catalogues;  // in the order asked for
  std::string error;  // "error loading module '<name>': <file>:<line>: <what>"
  bool ok() const { return error.empty(); }
};

class CatalogueLoader {
 public:
  CatalogueLoader(std::shared_ptr<TypeRegistry> registry, CatalogueFiles files)
      : registry_(std::move(registry)), files_(std::move(files)) {}

  // Reads and checks the modules without committing anything.
  CatalogueLoad Prepare(const std::vector<std::string>& modules) const;
  // Prepares the modules and, when all pass, commits them in order.
  CatalogueLoad Load(const std::vector<std::string>& modules);
  // Parses one schema text and commits it (tools and tests).
  CatalogueLoad LoadText(std::string_view text, const std::string& file);

  const std::shared_ptr<TypeRegistry>& registry() const { return registry_; }
  const CatalogueFiles& files() const { return files_; }

 private:
  std::shared_ptr<TypeRegistry> registry_;
  CatalogueFiles files_;
};

// The launcher's catalogue modules in its load order: BaseInfo, generic, class_def,
// client_login, client_lobby, Lobby_Slots, SupportOther.
const std::vector<std::string>& LauncherCatalogueModules();
// The client-to-slots catalogue, which only the lobby loads.
inline constexpr std::string_view kSlotComModule = "launcherkit.src.base.slot_com";
// "client_login" -> "launcherkit.src.base.client_login"
std::string CatalogueModuleName(std::string_view shortName);

// Makes catalogue modules loadable through `modules()`: `require` of a module name whose
// file exists under `files` loads that catalogue into the application's registry and returns
// it (a std::shared_ptr<const Catalogue>); `drop` forgets it, and the next `require` reads the
// file again. Calling it again replaces the roots. It also makes the older form's module
// `PKG_GetVersion` loadable (see PKG_GetVersion.h).
void InstallCatalogueModules(CatalogueFiles files);
// Loads the modules through `modules()` in order as one transaction; modules already loaded
// stay as they are. Raises (ScriptError) naming module, file and line when one fails, and
// then nothing of the list is loaded.
void LoadCatalogueModules(const std::vector<std::string>& modules);
// The same, reading the files from `files` for this one load; a later `require` after a
// `drop` reads from the installed files again.
void LoadCatalogueModules(const std::vector<std::string>& modules, const CatalogueFiles& files);
// The reload after an update: drops the modules from `modules()` and loads them again in order
// as one transaction, so the files found first under the roots now (a downloaded copy) replace
// the types under their ids. Raises like LoadCatalogueModules; the modules then stay dropped
// and the registry keeps the types it had, so the caller can fall back to other roots.
void ReloadCatalogueModules(const std::vector<std::string>& modules);
void ReloadCatalogueModules(const std::vector<std::string>& modules, const CatalogueFiles& files);

}  // namespace lk
