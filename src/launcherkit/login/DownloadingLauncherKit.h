#pragma once
// The launcher package update before login (module
// "launcherkit.src.login.DownloadingLauncherKit", loaded by the start-up task right before
// the call).
//
// `DownloadingLauncherKit`, inside the start-up task: the shell's loading screen with the
// shell's resource paths, the navigation refresh (`GetNavConfig`), then the package
// "launcherkit" from the configuration's `login_download_url`, at the version the record
// holds or else the configuration's `login_version`. Nothing to update (or no navigation
// configuration at all): the screen goes and the flow gives true. Otherwise each attempt
// starts the bar at 0 and never lets it go back within the attempt; a download that fails
// beyond the manager's retries asks "版本更新失败, 是否重试？": confirm starts a new attempt,
// cancel ends the app and the flow gives false. A finished download reloads the catalogues
// (`ReLoadLauncherKit`) and the flow gives true; a bar below full jumps to full for 0.4 s
// before the screen goes.
//
// What an update replaces is the package's data: catalogues, layouts, language tables and
// images, found through the search paths, where the downloaded tree stands first. The
// package's code comes with the app.
#include "runtime/Task.h"

namespace lk {

inline constexpr const char* kLauncherKitModuleKey = "launcherkit";

void registerDownloadingLauncherKitModule();

Task<bool> DownloadingLauncherKit();

// The reload after the pre-login update: the seven catalogues dropped and loaded again, now
// from the downloaded tree; true when they loaded. When they do not, the downloaded package
// (the writable "download/src/launcherkit/") is deleted, they load again from the app's own
// copy, and the result is false; the app's own files are never touched.
bool ReLoadLauncherKit();

}  // namespace lk
