/*
 * Installs a new translator in the Env slot and connects the translation entry points to it,
 * either directly or when the module cache runs the registered loader.
 */
#include "bootstrap/Translator/init.h"

#include <any>
#include <memory>

#include "bootstrap/Translator/TR.h"
#include "bootstrap/Translator/Translator.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

void LoadShellTranslator() {
  // Replacing the instance also drops any earlier dictionary, stage and hooks.
  env().set(kTranslatorSlot, std::make_shared<i18n::Translator>());
  setTranslator(translateText);
  setNodeTranslator(translateNode);
}

void registerShellTranslatorModule() {
  modules().registerLoader(kShellTranslatorModule, [](const std::string&) -> std::any {
    LoadShellTranslator();
    return currentTranslator();
  });
}

}  // namespace lk
