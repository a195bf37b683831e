#include "launcherkit/StartupTask.h"

#include <memory>

#include "bootstrap/ApkCfg.h"
#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "bootstrap/utils_files.h"
#include "catalog/CatalogueLoader.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_funcs.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/downloader/BuildSettings.h"
#include "launcherkit/downloader/DamagedFiles.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/downloader/init.h"
#include "launcherkit/login/DownloadingLauncherKit.h"
#include "launcherkit/login/LanguageLayer.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LoginLayer.h"
#include "platform/Host.h"
#include "platform/fs/FileUtils.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

constexpr const char* kLanguageKey = "language";
constexpr const char* kScriptedChoiceSlot = "ScriptedLanguageChoice";
constexpr double kScriptedChoiceDelaySecs = 1;

std::shared_ptr<SettingData> settings() { return env().get<SettingData>(kSettingDataSlot); }

// Sets the live record and the stored value together; the stored one is written even when there is
// no settings record.
void setLanguage(int64_t id) {
  if (auto s = settings()) s->language = id;
  userDefaults().setIntegerForKey(kLanguageKey, id);
}

// Also false while the Tools_Base global is absent, so a stored id cannot be confirmed then and
// PreSetLanguage treats it as unknown.
bool languageKnown(int64_t id) {
  auto tools = Tools_Base::global();
  if (!tools) return false;
  for (const auto& l : tools->Languages())
    if (l.id == id) return true;
  return false;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement is not scanned again:
  // "mm2,en,mm2" becomes "mm,en,mm".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The stored navigation file with "mm2" written as "mm" in its `language` text. False when
// the file is there and cannot be written.
bool rewriteStoredLanguages() {
  ApkCfg cfg;
  auto stored = cfg.get_local_cfg();
  // Having no stored file counts as success, as there is nothing to rewrite.
  if (!stored) return true;
  if (auto it = stored->find("language"); it != stored->end() && it->is_string())
    *it = replaceAll(it->get<std::string>(), "mm2", "mm");
  // Written through a temporary file and a rename: a crash leaves the old file or the new.
  if (!utils::write_file(cfg.local_cfg_name, encodeJson(*stored))) {
    print("open file failed:", cfg.local_cfg_name);
    return false;
  }
  return true;
}

// The login screen's class as the package main keeps it in the global `LoginLayer`.
std::shared_ptr<ScreenClass> loginLayerClass() {
  // The global is set only when the module gave a class; the caller has to handle null.
  auto& m = modules();
  auto cls = m.require<ScreenClass>(LoginLayer::kModule);
  if (cls) env().set<ScreenClass>(LoginLayer::kGlobal, cls);
  return cls;
}

// The start-up's load of the catalogues. The downloaded tree stands first on the search paths;
// when a catalogue there does not load, ending the task would leave an empty screen at this
// start and at every later one. The app's own seven are a set that loads together, so they
// are taken instead, and the tree is left for the next update to check and mend.
void loadStartupCatalogues() {
  const auto& names = LauncherCatalogueModules();
  try {
    LoadCatalogueModules(names);
    return;
  } catch (const std::exception& e) {
    print("downloaded catalogues do not load, the app's own are used: ", e.what());
  }
  // The loader has reported the file it failed on, which clears the flag when that file lies
  // in the tree; a file of the app's own that fails against the tree's others does not, so
  // the flag is cleared here as well.
  forgetCheckedPackage(kLauncherKitModuleKey);
  ReloadCatalogueModules(
      names, CatalogueFiles::searchPathsOutside(fileUtils().getWritablePath() + "download/"));
}

}  // namespace

// An empty code withdraws the choice. ChooseLanguage reads the slot once, right after showing the
// chooser, so a later call has no effect on that run.
void setScriptedLanguageChoice(std::string code) {
  if (code.empty())
    env().erase(kScriptedChoiceSlot);
  else
    env().set(kScriptedChoiceSlot, std::make_shared<std::string>(std::move(code)));
}

// The number of configured codes decides. None means "en" and one means that language, both saved
// without asking; with two or more the stored id is used, and 0 brings up the chooser later.
void PreSetLanguage() {
  auto param = env().get<ConfigParam>(kConfigParamSlot);
  std::vector<std::string> codes = param ? param->Language : std::vector<std::string>{};
  if (!codes.empty()) {
    for (auto& code : codes)
      if (code == "mm2") code = "mm";
    if (param) param->Language = codes;
    // The next start reads "mm" where the service sent "mm2". One rewrite gives the same file
    // as one per code.
    if (!rewriteStoredLanguages()) return;
  }
  auto tools = Tools_Base::global();
  if (codes.size() <= 1) {
    const std::string code = codes.empty() ? "en" : codes.front();
    int id = tools ? tools->Name2Id(code) : LangDef::LANG_EN;
    // An id of 0 or below is no usable language, and saving 0 would make ChooseLanguage ask
    // although there is only one choice.
    if (id <= 0) id = LangDef::LANG_EN;
    setLanguage(id);
    return;
  }
  int64_t stored = userDefaults().getIntegerForKey(kLanguageKey, 0);
  if (stored != 0 && !languageKnown(stored)) {
    // An id this version's table lacks (stored by another version): asked again.
    print("stored language id has no entry, choosing again:", stored);
    stored = 0;
  }
  // Only the live record changes here; an unknown id stays in the store until a choice overwrites
  // it.
  if (auto s = settings()) s->language = stored;
}

// notNeedDownload() overrides the configuration. Otherwise a missing key means yes, while a key
// that is present must be boolean true: null, a number or a text turns the update off.
bool LauncherKitUpdateWanted() {
  if (notNeedDownload()) return false;
  auto cfg = buildConfig();
  if (!cfg || !cfg->is_object()) return true;
  auto it = cfg->find("DownloadLauncherKit");
  return it == cfg->end() || (it->is_boolean() && it->get<bool>());
}

void ReloadDownloader() {
  auto& m = modules();
  // The cached modules must all go before the first require below, or that load could pick up an
  // old one still in the cache.
  for (const char* name : {kHotfixJsonModule, kDownloadManagerModule, kDownloaderDefModule,
                           kDownloaderInitModule, kDownloadTaskModule})
    m.drop(name);
  m.require(kDownloaderInitModule);
  if (auto mgr = sDownloadMgr()) mgr->Init();
  m.require(kHotfixJsonModule);
  env().set<hotfixJson>("hotfixJson", std::make_shared<hotfixJson>());
}

Task<bool> DownloadLogin() {
  modules().require(kDownloadingLauncherKitModule);
  const bool ok = co_await DownloadingLauncherKit();
  if (!ok) {
    // The box's callback ends the Director; the false returned meanwhile keeps StartupTask from
    // going on behind the box.
    if (auto tools = Tools_Base::global())
      tools->ShowMsgBox(TR("版本更新失败"), [] { host().director.end(); });
    co_return false;
  }
  // Every module loaded from here on comes from the updated tree.
  ReloadDownloader();
  co_return true;
}

Task<> ChooseLanguage() {
  if (auto s = settings(); !s || s->language != 0) co_return;
  auto bottom = BottomLayer::global();
  auto cls = env().get<ScreenClass>(LanguageLayer::kGlobal);
  if (!bottom || !cls) {
    print("no language chooser; English is used");
    setLanguage(LangDef::LANG_EN);
    co_return;
  }
  auto screen = std::dynamic_pointer_cast<LanguageLayer>(bottom->Show(*cls));
  if (!screen) {
    print("the language chooser cannot be shown; English is used");
    setLanguage(LangDef::LANG_EN);
    co_return;
  }
  // Shared with the callback, which the screen may hold longer than this coroutine's frame lives.
  auto done = std::make_shared<bool>(false);
  screen->SetDoneCbk([done] { *done = true; });
  // From here on only a weak reference is kept across waits; a strong one would keep the chooser
  // alive and the loop below could not notice that it was replaced.
  std::weak_ptr<LanguageLayer> weak = screen;
  screen.reset();
  if (auto code = env().get<std::string>(kScriptedChoiceSlot)) {
    // The pick comes a second after the chooser is shown, as a person's would.
    co_await SleepSecs(kScriptedChoiceDelaySecs);
    // The chooser may have gone during the wait, so it is locked again; this strong reference ends
    // with the block, before the loop starts.
    auto chooser = weak.lock();
    bool offered = false;
    if (chooser)
      for (const auto& item : chooser->items()) offered = offered || item.lang == *code;
    if (offered) {
      print("language chosen by launch option:", *code);
      chooser->SetSelLang(*code);
      chooser->LanguageChange(*code);
      chooser->OnBtnOkClick();
    } else {
      print("launch option names a language the chooser does not offer:", *code);
    }
  }
  // The flag is tested before the first yield, so a scripted OK that has already set it costs no
  // extra frame.
  while (!*done) {
    co_await yield();
    if (weak.expired()) {
      // Something replaced the chooser before its OK: the language it showed stands.
      break;
    }
  }
  // A chooser that is still alive gives its selection, which is also stored. If it is gone, a
  // language already in the settings is kept, and English is saved only when that is still 0.
  if (auto chooser = weak.lock())
    setLanguage(chooser->GetSelLangId());
  else if (auto s = settings(); s && s->language == 0)
    setLanguage(LangDef::LANG_EN);
}

// Needs the final language, so it runs after ChooseLanguage; without tools or settings it falls
// back to "en".
void LauncherkitAddSearchPath() {
  auto tools = Tools_Base::global();
  auto s = settings();
  const std::string code = tools && s ? tools->Id2Name(static_cast<int>(s->language)) : "en";
  AddLanguageSearchPaths(code);
  if (auto hook = env().get<ExchangeSearchPathsFn>(kExchangeSearchPathsSlot); hook && *hook)
    (*hook)();
  ResetTranslator();
  if (auto scene = host().director.getRunningScene()) TR_Node(scene);
  // Comes last, when paths, translator and the running scene have already been switched.
  if (s) s->Dispatch();
}

Task<> StartupTask() {
  // 1.
  PreSetLanguage();
  // 2.
  if (LauncherKitUpdateWanted()) {
    if (!co_await DownloadLogin()) co_return;
  }
  // 3-5.
  ResetTranslator();
  co_await ChooseLanguage();
  LauncherkitAddSearchPath();
  // 6. The catalogues, except the client-to-slots messages.
  loadStartupCatalogues();
  // 7-8.
  // The record first: the Facebook object reads its `fbid`.
  env().set<LoginData>(LoginData::kGlobal, modules().require<LoginData>(LoginData::kModule));
  env().set<FacebookSingle>(FacebookSingle::kGlobal,
                            modules().require<FacebookSingle>(FacebookSingle::kModule));
  // 9. Nothing to wrap: see the header.
  // 10.
  auto cls = loginLayerClass();
  auto bottom = BottomLayer::global();
  if (!cls || !bottom) {
    print("no login screen to show");
    co_return;
  }
  if (!bottom->Show(*cls)) print("the login screen cannot be shown");
}

}  // namespace lk
