#include "catalog/CatalogueLoader.h"

#include <any>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalog/CatalogueParser.h"
#include "catalog/PKG_GetVersion.h"
#include "platform/fs/FileUtils.h"
#include "platform/fs/UnreadableFiles.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"

namespace lk {

std::string CatalogueFiles::relativePath(const std::string& moduleName) {
  return ModuleCache::toPath(moduleName, ".cat");
}

bool CatalogueFiles::isModuleName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char prev = 0;
  for (char c : name) {
    bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    // A dot passes only after a word character: "a..b" fails at its second dot, where prev is
    // already '.'.
    if (!word && !(c == '.' && prev != '.')) return false;
    prev = c;
  }
  return true;
}

CatalogueFiles CatalogueFiles::searchPathsOutside(std::string folder) {
  CatalogueFiles files;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  files.excluded_ = std::move(folder);
  return files;
}

std::optional<std::string> CatalogueFiles::find(const std::string& moduleName) const {
  if (!isModuleName(moduleName)) return std::nullopt;
  const std::string rel = relativePath(moduleName);
  if (searchPaths_ && !excluded_.empty()) {
    // The lookup of the file utilities, in the order of their search paths, without those
    // inside the excluded folder (and without their lookup cache, which may name one).
    auto& fu = fileUtils();
    for (const std::string& sp : fu.getSearchPaths()) {
      const std::string dir =
          FileUtils::isAbsolutePath(sp) ? sp : fu.getDefaultResourceRootPath() + sp;
      if (dir.rfind(excluded_, 0) == 0) continue;
      std::error_code ec;
      if (std::filesystem::is_regular_file(dir + rel, ec)) return dir + rel;
    }
    return std::nullopt;
  }
  if (searchPaths_) {
    std::string full = fileUtils().fullPathForFilename(rel);
    if (full.empty()) return std::nullopt;
    return full;
  }
  for (const std::string& root : roots_) {
    std::filesystem::path p = std::filesystem::path(root) / rel;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

std::optional<std::string> CatalogueFiles::read(const std::string& path) const {
  if (searchPaths_) return fileUtils().getStringFromFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file comes back as empty text, not as a failure, so it is the parser that reports the
  // missing catalogue line.
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

namespace {

std::string LoadError(const std::string& module, const std::string& what) {
  return "error loading module '" + module + "': " + what;
}

}  // namespace

CatalogueLoad CatalogueLoader::Prepare(const std::vector<std::string>& modules) const {
  CatalogueLoad out;
  // Later files see the types of the earlier ones of the same load before the registry's.
  auto lookup = [&](std::string_view name) -> const MessageType* {
    for (auto it = out.catalogues.rbegin(); it != out.catalogues.rend(); ++it)
      if (const MessageType* t = (*it)->find(name)) return t;
    TypePtr t = registry_->find(name);
    return t.get();
  };
  for (const std::string& module : modules) {
    if (!CatalogueFiles::isModuleName(module)) {
      out.error = LoadError(module, "not a module name");
      out.catalogues.clear();
      return out;
    }
    auto path = files_.find(module);
    if (!path) {
      out.error = LoadError(module, "no file " + CatalogueFiles::relativePath(module));
      out.catalogues.clear();
      return out;
    }
    // The one place a catalogue file fails: it was found and cannot be read, or it does not
    // pass its checks. Such a file is reported as one that cannot be used.
    auto text = files_.read(*path);
    if (!text) {
      out.error = LoadError(module, *path + ": cannot be read");
      out.catalogues.clear();
      reportUnreadableFile(*path);
      return out;
    }
    CatalogueParse parsed = CatalogueParser::Parse(*text, *path, lookup);
    if (!parsed.ok()) {
      out.error = LoadError(module, parsed.error);
      out.catalogues.clear();
      reportUnreadableFile(*path);
      return out;
    }
    out.catalogues.push_back(std::move(parsed.catalogue));
  }
  return out;
}

CatalogueLoad CatalogueLoader::Load(const std::vector<std::string>& modules) {
  CatalogueLoad out = Prepare(modules);
  if (out.ok())
    for (const auto& c : out.catalogues) registry_->Commit(c);
  return out;
}

CatalogueLoad CatalogueLoader::LoadText(std::string_view text, const std::string& file) {
  CatalogueLoad out;
  auto lookup = [&](std::string_view name) { return registry_->find(name).get(); };
  CatalogueParse parsed = CatalogueParser::Parse(text, file, lookup);
  if (!parsed.ok()) {
    out.error = parsed.error;
    return out;
  }
  // Committed before the move below, which leaves parsed.catalogue empty.
  registry_->Commit(parsed.catalogue);
  out.catalogues.push_back(std::move(parsed.catalogue));
  return out;
}

const std::vector<std::string>& LauncherCatalogueModules() {
  static const std::vector<std::string> names = {
      CatalogueModuleName("BaseInfo"),     CatalogueModuleName("generic"),
      CatalogueModuleName("class_def"),    CatalogueModuleName("client_login"),
      CatalogueModuleName("client_lobby"), CatalogueModuleName("Lobby_Slots"),
      CatalogueModuleName("SupportOther")};
  return names;
}

std::string CatalogueModuleName(std::string_view shortName) {
  return "launcherkit.src.base." + std::string(shortName);
}

namespace {

struct CatalogueModules {
  CatalogueFiles files;
  bool installed = false;
  // Catalogues checked by LoadCatalogueModules and waiting for their `require` to commit them.
  std::map<std::string, std::shared_ptr<const Catalogue>> staged;
};

CatalogueModules& state() {
  static CatalogueModules s;
  return s;
}

std::any LoadModule(const std::string& name) {
  auto& s = state();
  std::shared_ptr<const Catalogue> c;
  if (auto it = s.staged.find(name); it != s.staged.end()) {
    c = it->second;
    // Taken out of staged before the commit, so after a drop the next require reads the file again
    // instead of reusing this catalogue.
    s.staged.erase(it);
    typeRegistry()->Commit(c);
  } else {
    CatalogueLoader loader(typeRegistry(), s.files);
    CatalogueLoad load = loader.Load({name});
    if (!load.ok()) Raise(load.error);
    c = load.catalogues.front();
  }
  // The any holds exactly a std::shared_ptr<const Catalogue>; an any_cast to the non-const pointer
  // type fails.
  return c;
}

void EnsureResolver() {
  auto& s = state();
  if (s.installed) return;
  s.installed = true;
  // The older form's module registers with BBuffer's own registry, never with the live one.
  modules().registerLoader(std::string(kPKG_GetVersionModule),
                           [](const std::string&) -> std::any { return LoadPKG_GetVersion(); });
  modules().addResolver([](const std::string& name) -> std::optional<ModuleCache::Loader> {
    // The state is read when a name is resolved, not captured here, so files set by a later
    // InstallCatalogueModules take effect through the same resolver.
    if (!state().staged.count(name) && !state().files.find(name)) return std::nullopt;
    return ModuleCache::Loader(LoadModule);
  });
}

}  // namespace

void InstallCatalogueModules(CatalogueFiles files) {
  state().files = std::move(files);
  EnsureResolver();
}

void LoadCatalogueModules(const std::vector<std::string>& names) {
  LoadCatalogueModules(names, state().files);
}

void LoadCatalogueModules(const std::vector<std::string>& names, const CatalogueFiles& files) {
  auto& s = state();
  std::vector<std::string> todo;
  for (const std::string& n : names)
    if (!modules().isLoaded(n)) todo.push_back(n);
  CatalogueLoader loader(typeRegistry(), files);
  CatalogueLoad load = loader.Prepare(todo);
  if (!load.ok()) Raise(load.error);
  EnsureResolver();
  for (size_t i = 0; i < todo.size(); ++i) s.staged[todo[i]] = load.catalogues[i];
  // Each require commits its staged catalogue; none of them can fail any more.
  try {
    for (const std::string& n : todo) modules().require(n);
  } catch (...) {
    s.staged.clear();
    throw;
  }
  s.staged.clear();
}

void ReloadCatalogueModules(const std::vector<std::string>& names) {
  ReloadCatalogueModules(names, state().files);
}

void ReloadCatalogueModules(const std::vector<std::string>& names, const CatalogueFiles& files) {
  for (const std::string& n : names) modules().drop(n);
  LoadCatalogueModules(names, files);
}

}  // namespace lk
