/*
 * Picks the current language code: the translator's settings hook is asked first, then the
 * navigation configuration, with "en" as the last resort.
 */
#include "bootstrap/Translator/GetLang.h"

#include <optional>

#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/Translator.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

std::string GetLang() {
  auto t = currentTranslator();
  std::optional<std::string> chosen;
  if (t && t->front.chosenLanguage) chosen = t->front.chosenLanguage();
  std::string code;
  // A choice that is present but empty does not fall through to the configuration; it ends at
  // "en".
  if (chosen) {
    code = *chosen;
  } else if (auto cfg = env().get<ConfigParam>(kConfigParamSlot)) {
    code = cfg->defaultLanguageCode();
  }
  if (code.empty()) {
    if (t && t->front.stage == TranslatorStage::Package) print("Default Language");
    return "en";
  }
  return code;
}

}  // namespace lk
