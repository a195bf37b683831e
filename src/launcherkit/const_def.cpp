/*
 * Holds fixed tables that turn region codes into icon paths and language codes into display names,
 * along with the two root paths that search folders are built on. The module loader builds a fresh
 * instance, publishes it in the Env slot and returns it. AddLanguageSearchPaths builds an
 * unpublished instance for itself when that slot is empty.
 */
#include "launcherkit/const_def.h"

#include <any>

#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

std::string const_def::DisplayNameOf(std::string_view code) const {
  // The map's std::less<> lets find take the string_view directly, without building a temporary
  // std::string.
  auto it = LangList.find(code);
  return it == LangList.end() ? std::string(kFallbackDisplayName) : it->second;
}

std::optional<std::string> const_def::ServiceIconOf(std::string_view region) const {
  auto it = ServiceList.find(region);
  if (it == ServiceList.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const_def> MakeConstDef() {
  auto c = std::make_shared<const_def>();
  c->ServiceList = {
      {"mm", "hall/res/lobby/viber.png"},      {"tha", "hall/res/lobby/line.png"},
      {"ind", "hall/res/lobby/whatsapp.png"},  {"vn", "hall/res/lobby/zalo.png"},
      {"ms", "hall/res/lobby/malaylinks.png"}, {"ina", "hall/res/lobby/malaylinks.png"},
      {"Gha", "hall/res/lobby/whatsapp2.png"}, {"ngr", "hall/res/lobby/whatsapp.png"},
      {"ph", "hall/res/lobby/viber.png"},      {"twn", "hall/res/lobby/line.png"},
  };
  c->LangList = {
      {"cn", "简体中文"},
      {"en", "ENGLISH"},
      {"mm", "ဗမာစာ"},
      {"ms", "Bahasa Melayu"},
      {"ind", "bahasa Indonesia"},
      {"vn", "Tiếng Việt"},
      {"tha", "ภาษาไทย"},
      {"ina", "हिन्दी"},
      {"tc", "繁體中文"},
      {"ko", "한국인"},
      {"es", "Nigeria/Brasil"},
      {"pt", "Português"},
      {"da", "dansk"},
      {"bg", "български"},
      {"nl", "Nederlands"},
      {"it", "Italiano"},
      {"de", "Deutsch"},
      {"fr", "Français"},
      {"ja", "日本"},
      {"ph", "PH"},
      {"bd", "বেঙ্গল"},
  };
  c->DefaultPath = fileUtils().getDefaultResourceRootPath();
  // The trailing slash matters: AddLanguageSearchPaths appends folders such as "src/hall/res/"
  // straight to this path.
  c->WritablePath = fileUtils().getWritablePath() + "download/";
  return c;
}

void registerConstDefModule() {
  modules().registerLoader(kConstDefModule, [](const std::string&) -> std::any {
    auto c = MakeConstDef();
    // The slot and the returned value share one object.
    env().set(kConstDefSlot, c);
    return c;
  });
}

}  // namespace lk
