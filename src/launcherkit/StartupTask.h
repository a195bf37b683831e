#pragma once
// The package main's start-up task: from the hand-over to the login screen.
//
// `main` of the package entry starts it with `go` once the base modules are loaded; it runs
// from the next frame on, in this order:
//   1. `PreSetLanguage`: the language fixed by the navigation configuration, or the stored one;
//   2. the launcher package update (`DownloadLogin`), unless `NOT_NEED_DOWNLOAD` is set or
//      `BuildConfig.DownloadLauncherKit` holds anything but true; a failed update shows
//      "版本更新失败" with one button that ends the app, and the task ends there;
//   3. `ResetTranslator`, with the tables of the (possibly updated) package;
//   4. `ChooseLanguage`: the chooser, when no language is set;
//   5. `LauncherkitAddSearchPath`;
//   6. the seven message catalogues (`LauncherCatalogueModules`, as one transaction; those an
//      update reloaded already stay as they are). When they do not load (a downloaded one is
//      damaged, or left without the files it was made with), the app's own seven are loaded
//      instead, with one log line, and the launcher package's digest flag in the hot-update
//      record is cleared, so that its next update checks every file of its tree;
//   7-8. the globals `LoginData` and `FacebookSingle`, each a new object of its module;
//   9. `LoginLayer` shown through `BottomLayer`, replacing the chooser.
// An error ends the task through the pool's handler: logged, not reported.
//
// Message objects name the type they were made as by themselves (`Message::proto`), so no
// `Create` needs wrapping after the catalogues load.
#include <string>

#include "runtime/Task.h"

namespace lk {

inline constexpr const char* kDownloadingLauncherKitModule =
    "launcherkit.src.login.DownloadingLauncherKit";

Task<> StartupTask();

// The "mm2" -> "mm" rewrite of `ConfigParam.Language` and of the stored navigation file
// (atomically), then the language: with at most one configured code that code's id ("en"
// without any), stored as the user default "language"; otherwise the stored id, 0 when none
// is stored or when the language table has no entry for it (the chooser then asks again). A
// stored file that cannot be rewritten logs "open file failed:" and its path and sets no
// language in this start.
void PreSetLanguage();

// The launcher package update before login: true when the launcher may go on. On true the
// downloader's modules are dropped and loaded again and `hotfixJson` is a fresh record.
Task<bool> DownloadLogin();

// Whether the start-up task runs the launcher package update: not with `NOT_NEED_DOWNLOAD`
// set, and only when `BuildConfig.DownloadLauncherKit` is absent or exactly true.
bool LauncherKitUpdateWanted();

// Drops the downloader's modules (hotfixJson, DownloadManager, downloader_def, init,
// DownloadTask, in that order), loads the entry again, initialises the manager and makes a
// fresh record.
void ReloadDownloader();

// When `SettingData.language` is 0: the chooser through `BottomLayer`, waiting for its OK;
// the picked id becomes the language and is stored. The chooser stays until the login screen
// replaces it.
Task<> ChooseLanguage();

// The eight per-language search paths of the lobby and the package, the lobby's
// `G_SetExchangeSearchPaths` when it has defined one, the dictionary, the running scene's
// marked texts and the settings' listeners. A language id the table has no entry for counts
// as "en".
void LauncherkitAddSearchPath();

// A launch option that stands for the user's pick in the chooser: when set, the chooser picks
// this code (when offered) and confirms it one second after it is shown. Empty: wait for a
// tap.
void setScriptedLanguageChoice(std::string code);

}  // namespace lk
