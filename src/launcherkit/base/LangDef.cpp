#include "launcherkit/base/LangDef.h"

namespace lk {

static_assert(
    [] {
      for (size_t i = 0; i < LangDef::Languages.size(); ++i)
        if (LangDef::Languages[i].id != static_cast<int>(i) + 1) return false;
      return true;
    }(),
    "a language's id must be its position in Languages");

const Language* LangDef::Find(int64_t id) {
  if (id < 1 || id > static_cast<int64_t>(Languages.size())) return nullptr;
  return &Languages[static_cast<size_t>(id - 1)];
}

std::optional<int> LangDef::IdOf(std::string_view name) {
  for (const auto& l : Languages)
    if (l.name == name) return l.id;
  return std::nullopt;
}

}  // namespace lk
