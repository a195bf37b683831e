/*
 * Lists the languages with their short codes for lookup by id; the module cache's loader builds a
 * new table each time it runs.
 */
#include "launcherkit/base/LangDef.h"

#include "runtime/ModuleCache.h"

namespace lk {

LangDef::LangDef()
    : Languages{{LANG_CN, "cn"},   {LANG_EN, "en"}, {LANG_MM, "mm"},   {LANG_MS, "ms"},
                {LANG_IDN, "ind"}, {LANG_VN, "vn"}, {LANG_THA, "tha"}, {LANG_INA, "ina"},
                {LANG_TC, "tc"},   {LANG_KO, "ko"}, {LANG_ES, "es"},   {LANG_PT, "pt"},
                {LANG_DA, "da"},   {LANG_BG, "bg"}, {LANG_NL, "nl"},   {LANG_IT, "it"},
                {LANG_DE, "de"},   {LANG_FR, "fr"}, {LANG_JA, "ja"},   {LANG_PH, "ph"},
                {LANG_BD, "bd"}} {}

void LangDef::registerModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(
      kModule, [](const std::string&) -> std::any { return std::make_shared<LangDef>(); });
}

std::optional<LanguageRecord> LangDef::byId(int id) const {
  // The sign is tested before the cast, because a negative id would become a huge `size_t`; id 21
  // reads index 20, id 22 gives nothing.
  if (id < 1 || static_cast<size_t>(id) > Languages.size()) return std::nullopt;
  return Languages[static_cast<size_t>(id - 1)];
}

}  // namespace lk
