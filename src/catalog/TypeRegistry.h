#pragma once
// The registry of message types: by type name (the launcher's "PKG_" globals) and by type id
// (what `ObjMgr` reads by).
//
// Committing a catalogue defines each of its types under its name, replacing a type of the
// same name, and registers each type that has an id, in definition order; a later
// registration of an id replaces the earlier one, so the newest catalogue wins. Nothing is
// ever removed. Committing never fails: the loader checks everything before it commits.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Catalogue.h"
#include "catalog/MessageType.h"

namespace lk {

class TypeRegistry {
 public:
  TypeRegistry();

  TypePtr find(std::string_view name) const;
  // Direct lookup by id; nullptr when nothing is registered.
  const MessageType* lookupId(uint16_t id) const { return ids_[id].get(); }
  TypePtr byId(uint16_t id) const { return ids_[id]; }

  // Stores a message type under its id. Raises for a value record (it has none).
  void Register(const TypePtr& type);
  void Commit(const std::shared_ptr<const Catalogue>& catalogue);

  // The newest catalogue of a module, or nullptr.
  std::shared_ptr<const Catalogue> catalogue(std::string_view module) const;
  // The newest catalogue of every module, in the order the modules were first loaded.
  std::vector<std::shared_ptr<const Catalogue>> catalogues() const;

 private:
  std::map<std::string, TypePtr, std::less<>> names_;
  std::vector<TypePtr> ids_;  // 65536 entries, indexed by type id
  std::vector<std::shared_ptr<const Catalogue>> modules_;
};

// The application's registry, which the catalogue modules fill and `gOM` reads with.
const std::shared_ptr<TypeRegistry>& typeRegistry();
// Replaces the application's registry with an empty one (tests).
void resetTypeRegistry();

}  // namespace lk
