#pragma once
// The module cache: module name -> loaded value.
//
// `require(name)` loads a module once and keeps its value; `drop(name)` forgets it, so the
// next `require` builds a fresh instance (the launcher reloads modules this way after an
// update). A module is found by an exact loader registered for its name, else by the
// resolvers in the order they were added (data modules: a resolver maps the name to a file
// through the search paths). A loader that throws "raises while loading": nothing is
// cached and the error reaches the caller as ModuleError.
//
// A loader may tie owners to the value it is making (`tieToLoadingModule`): they are kept
// while the value stays cached and released right after it, so a value whose code lives in
// a library that must stay open (a downloaded package) never outlives that library.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lk {

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ModuleCache {
 public:
  using Loader = std::function<std::any(const std::string& name)>;
  using Resolver = std::function<std::optional<Loader>(const std::string& name)>;

  void registerLoader(const std::string& name, Loader loader);
  void unregisterLoader(const std::string& name);
  // The loader registered for exactly this name, if any (resolvers are not asked).
  std::optional<Loader> registeredLoader(const std::string& name) const;
  void addResolver(Resolver resolver);

  // Loads (once) and returns the module's value.
  const std::any& require(const std::string& name);
  template <class T>
  std::shared_ptr<T> require(const std::string& name) {
    const std::any& v = require(name);
    if (auto p = std::any_cast<std::shared_ptr<T>>(&v)) return *p;
    return nullptr;
  }

  bool isLoaded(const std::string& name) const { return loaded_.count(name) != 0; }
  void drop(const std::string& name);
  // Called by a loader while it runs: `owner` lives as long as the module being loaded (the
  // innermost one) stays cached. Outside a load it is released at once.
  void tieToLoadingModule(std::shared_ptr<void> owner);
  // Names of the loaded modules, sorted.
  std::vector<std::string> loadedNames() const;
  bool canLoad(const std::string& name) const;
  void clear();

  // "a.b.c" -> "a/b/c" + ext
  static std::string toPath(const std::string& name, const std::string& ext);

 private:
  std::optional<Loader> find(const std::string& name) const;
  std::map<std::string, Loader> loaders_;
  std::vector<Resolver> resolvers_;
  std::map<std::string, std::any> loaded_;
  // Released after the value of the same name (see drop and clear).
  std::map<std::string, std::vector<std::shared_ptr<void>>> owners_;
  std::set<std::string> loading_;
  // Owners tied during the loads under way, innermost last.
  std::vector<std::vector<std::shared_ptr<void>>> tying_;
};

ModuleCache& modules();

}  // namespace lk
