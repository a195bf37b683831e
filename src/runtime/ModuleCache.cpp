/*
 * Loads modules by name on demand and keeps each value until it is dropped. A call to require
 * answers from the cache first, then takes the loader that find picks and runs it with the name
 * marked in loading_ and a fresh owner list on tying_. Both marks are undone whether the loader
 * returns or throws, so a failed module can be tried again.
 */
#include "runtime/ModuleCache.h"

#include <algorithm>

namespace lk {

void ModuleCache::registerLoader(const std::string& name, Loader loader) {
  loaders_[name] = std::move(loader);
}

void ModuleCache::unregisterLoader(const std::string& name) { loaders_.erase(name); }

std::optional<ModuleCache::Loader> ModuleCache::registeredLoader(const std::string& name) const {
  if (auto it = loaders_.find(name); it != loaders_.end()) return it->second;
  return std::nullopt;
}

void ModuleCache::addResolver(Resolver resolver) { resolvers_.push_back(std::move(resolver)); }

std::optional<ModuleCache::Loader> ModuleCache::find(const std::string& name) const {
  if (auto it = loaders_.find(name); it != loaders_.end()) return it->second;
  for (const auto& r : resolvers_)
    if (auto l = r(name)) return l;
  return std::nullopt;
}

// Asks the resolvers but runs no loader, so true does not promise that require succeeds.
bool ModuleCache::canLoad(const std::string& name) const {
  return isLoaded(name) || find(name).has_value();
}

// The returned reference points into the map: loading other modules leaves it valid, dropping this
// one or clearing ends it.
const std::any& ModuleCache::require(const std::string& name) {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second;
  // A copy of the loader, so it may replace or unregister itself while running.
  auto loader = find(name);
  if (!loader) throw ModuleError("module '" + name + "' not found");
  // If a requires b and b requires a, the inner request for a stops here; each loader that lets
  // the error through adds its own "error loading module" prefix.
  if (loading_.count(name)) throw ModuleError("loop or previous error loading module '" + name + "'");
  loading_.insert(name);
  tying_.emplace_back();
  std::any value;
  // On failure the owners tied so far go after the value the loader never gave.
  auto unwind = [&] {
    loading_.erase(name);
    auto owners = std::move(tying_.back());
    tying_.pop_back();
    value.reset();
  };
  try {
    value = (*loader)(name);
  } catch (const std::exception& e) {
    unwind();
    throw ModuleError("error loading module '" + name + "': " + e.what());
  } catch (...) {
    unwind();
    throw ModuleError("error loading module '" + name + "'");
  }
  loading_.erase(name);
  auto owners = std::move(tying_.back());
  tying_.pop_back();
  // A module whose loader gives no value is still loaded: `isLoaded` is true and `require`
  // gives the empty value without running the loader again.
  const std::any& stored = loaded_.insert_or_assign(name, std::move(value)).first->second;
  if (!owners.empty()) owners_[name] = std::move(owners);
  return stored;
}

void ModuleCache::drop(const std::string& name) {
  // Value before owners: its destructor may need code that an owner keeps open.
  loaded_.erase(name);
  owners_.erase(name);
}

void ModuleCache::tieToLoadingModule(std::shared_ptr<void> owner) {
  if (!tying_.empty()) tying_.back().push_back(std::move(owner));
}

std::vector<std::string> ModuleCache::loadedNames() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : loaded_) out.push_back(k);
  return out;
}

// Loaders and resolvers stay registered, so modules can be loaded afresh afterwards.
void ModuleCache::clear() {
  loaded_.clear();
  owners_.clear();
  loading_.clear();
}

std::string ModuleCache::toPath(const std::string& name, const std::string& ext) {
  std::string p = name;
  std::replace(p.begin(), p.end(), '.', '/');
  return p + ext;
}

ModuleCache& modules() {
  static ModuleCache m;
  return m;
}

}  // namespace lk
