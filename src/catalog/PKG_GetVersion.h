#pragma once
// The module `PKG_GetVersion`: seven message types in the older, BBuffer-based form.
//
// Its type names are those of live types of the catalogues, each with another type id of this
// form. Loading it registers the seven with BBuffer's own registry only and returns them; the
// live catalogue registry, and so `ObjMgr` and every sender, never sees them. Nothing in the
// launcher loads it.
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/LegacyType.h"

namespace lk {

inline constexpr std::string_view kPKG_GetVersionModule = "launcherkit.src.base.PKG_GetVersion";

struct PKG_GetVersion {
  std::vector<std::shared_ptr<const LegacyType>> types;  // in module order
  std::shared_ptr<const LegacyType> find(std::string_view name) const;
};

// Defines the seven types afresh and registers each with BBuffer.
std::shared_ptr<const PKG_GetVersion> LoadPKG_GetVersion();

}  // namespace lk
