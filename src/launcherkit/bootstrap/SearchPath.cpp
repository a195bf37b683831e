/*
 * Puts resource folders at the front of the file lookup, some for the bootstrap resources and some
 * for a chosen language. The bootstrap folders are also recorded in a list kept in an Env slot,
 * and removal works from that list. The language folders are not recorded, so
 * RemoveBootStrapSearchPath does not take them out.
 */
#include "launcherkit/bootstrap/SearchPath.h"

#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "launcherkit/const_def.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

namespace {
std::shared_ptr<SearchPathList> list() {
  auto l = env().get<SearchPathList>(kSearchPathsSlot);
  if (!l) {
    l = std::make_shared<SearchPathList>();
    env().set(kSearchPathsSlot, l);
  }
  return l;
}
}  // namespace

void AddBootStrapSearchPath() {
  auto& fu = fileUtils();
  const std::string d = fu.getDefaultResourceRootPath() + "src/bootstrap/res/";
  const std::string w = fu.getWritablePath() + "download/src/bootstrap/res/";
  std::string code = GetLang();
  SearchPathList paths = {d, w};
  // A code that could leave the resource folder gets no folder of its own.
  if (isPlainLanguageCode(code)) {
    paths.push_back(d + code + "/");
    paths.push_back(w + code + "/");
  } else {
    print("language code names no resource folder:", code);
  }
  *list() = paths;
  for (const auto& p : paths) fu.addSearchPath(p, FileUtils::Where::Front);
}

void RemoveBootStrapSearchPath() {
  // The list holds only the latest add, so call this before adding again under another language;
  // otherwise the earlier language's folders stay on the paths.
  for (const auto& p : *list()) fileUtils().removeSearchPath(p);
}

SearchPathList search_paths() { return *list(); }

void AddLanguageSearchPaths(const std::string& code) {
  auto& fu = fileUtils();
  fu.purgeCachedEntries();
  // A refused code leaves this empty, so it gets the same plain folders as "cn".
  std::string folder;
  if (code != "cn") {
    if (isPlainLanguageCode(code))
      folder = code + "/";
    else
      print("language code names no resource folder:", code);
  }
  auto defs = env().get<const_def>(kConstDefSlot);
  if (!defs) defs = MakeConstDef();
  for (const char* dir : {"src/hall/res/", "src/hall/res/studio/", "src/launcherkit/res/",
                          "src/launcherkit/res/studio/"}) {
    fu.addSearchPath(defs->DefaultPath + dir + folder, FileUtils::Where::Front);
    fu.addSearchPath(defs->WritablePath + dir + folder, FileUtils::Where::Front);
  }
}

}  // namespace lk
