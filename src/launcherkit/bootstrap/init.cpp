#include "launcherkit/bootstrap/init.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "bootstrap/Statistical.h"
#include "bootstrap/Translator/TR.h"
#include "bootstrap/callstack.h"
#include "bootstrap/json_patch.h"
#include "bootstrap/Translator/Translator.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/bootstrap/GetTranslate.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/data/SettingData.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

const std::string kPrefix = "launcherkit.src.bootstrap.";

// In the order they are loaded; GetTranslate is dropped with them but loaded by the loader.
const char* const kCompanions[] = {"GetLang",     "ResetTranslator", "TR",        "SearchPath",
                                   "Statistical", "callstack",       "json_patch"};

std::optional<std::string> chosenLanguage() {
  // Until the screen kit is loaded the package has no language table to look the settings
  // up in, and the navigation result decides.
  auto tools = Tools_Base::global();
  if (!tools) return std::nullopt;
  auto settings = env().get<SettingData>(kSettingDataSlot);
  if (!settings) return std::string();
  const auto& langs = tools->Languages();
  if (settings->language < 1 || static_cast<uint64_t>(settings->language) > langs.size())
    return std::string();
  return langs[static_cast<size_t>(settings->language - 1)].name;
}

std::any loadGetLang(const std::string&) {
  auto t = ensureTranslator();
  t->front.stage = TranslatorStage::Package;
  t->front.chosenLanguage = chosenLanguage;
  return true;
}

std::any loadResetTranslator(const std::string&) {
  ensureTranslator()->front.remoteCodes = [](const std::string& code) {
    return GetTranslate::RemoteCodesOf(code);
  };
  return true;
}

// The package's TR_Node fits with the recorded font size, as the shared one does; TR_ stays
// bound to the TR already defined.
std::any loadTR(const std::string&) {
  setNodeTranslator(translateNode);
  return true;
}

std::any loadSearchPath(const std::string&) {
  env().set(kSearchPathsSlot, std::make_shared<SearchPathList>());
  return true;
}

std::any loadGetTranslate(const std::string&) { return std::make_shared<GetTranslate>(); }

std::any loadInit(const std::string&) {
  auto& m = modules();
  for (const char* c : kCompanions) m.drop(kPrefix + c);
  m.drop(kGetTranslateModule);
  for (const char* c : kCompanions) {
    std::string name = kPrefix + c;
    if (m.canLoad(name)) m.require(name);
  }
  env().set(kGetTranslateSlot, m.require<GetTranslate>(kGetTranslateModule));
  return true;
}

}  // namespace

void registerPackageTranslatorModules() {
  auto& m = modules();
  m.registerLoader(kPackageTranslatorModule, loadInit);
  m.registerLoader(kPrefix + "GetLang", loadGetLang);
  m.registerLoader(kPrefix + "ResetTranslator", loadResetTranslator);
  m.registerLoader(kPrefix + "TR", loadTR);
  m.registerLoader(kSearchPathModule, loadSearchPath);
  m.registerLoader(kGetTranslateModule, loadGetTranslate);
  // The package's own reporter, error module and decode patch replace the shell's.
  m.registerLoader(kPrefix + "Statistical", [](const std::string&) -> std::any {
    loadStatistical();
    return true;
  });
  m.registerLoader(kPrefix + "callstack", [](const std::string&) -> std::any {
    loadCallstack();
    return true;
  });
  m.registerLoader(kPrefix + "json_patch", [](const std::string&) -> std::any {
    json_patch::load();
    return true;
  });
}

}  // namespace lk
