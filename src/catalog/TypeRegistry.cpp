/*
 * Keeps message types reachable by name and by id, plus the newest catalogue of each module,
 * behind one process-wide slot that can be swapped whole.
 */
#include "catalog/TypeRegistry.h"

#include "runtime/Traceback.h"

namespace lk {

// One entry for each value a uint16_t can take, so lookups index ids_ without a range check.
TypeRegistry::TypeRegistry() : ids_(65536) {}

TypePtr TypeRegistry::find(std::string_view name) const {
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

void TypeRegistry::Register(const TypePtr& type) {
  if (!type) Raise("ObjMgr.Register: no type");
  auto id = type->typeId();
  if (!id) Raise("ObjMgr.Register: " + type->typeName() + " is a value record and has no type id");
  ids_[*id] = type;
}

void TypeRegistry::Commit(const std::shared_ptr<const Catalogue>& catalogue) {
  for (const MessageType& t : catalogue->types()) names_.insert_or_assign(t.typeName(), t.ptr());
  for (const MessageType& t : catalogue->types())
    if (t.typeId()) ids_[*t.typeId()] = t.ptr();
  // A reloaded module is replaced in place and keeps its position in load order; names and ids
  // that only its older catalogue had stay registered.
  for (auto& c : modules_) {
    if (c->module() == catalogue->module()) {
      c = catalogue;
      return;
    }
  }
  modules_.push_back(catalogue);
}

std::shared_ptr<const Catalogue> TypeRegistry::catalogue(std::string_view module) const {
  for (const auto& c : modules_)
    if (c->module() == module) return c;
  return nullptr;
}

std::vector<std::shared_ptr<const Catalogue>> TypeRegistry::catalogues() const { return modules_; }

namespace {
std::shared_ptr<TypeRegistry>& registrySlot() {
  static std::shared_ptr<TypeRegistry> r = std::make_shared<TypeRegistry>();
  return r;
}
}  // namespace

const std::shared_ptr<TypeRegistry>& typeRegistry() { return registrySlot(); }

// A copied shared_ptr keeps the old registry alive, whereas a reference from typeRegistry() sees
// the new one.
void resetTypeRegistry() { registrySlot() = std::make_shared<TypeRegistry>(); }

}  // namespace lk
