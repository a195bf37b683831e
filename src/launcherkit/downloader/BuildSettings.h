#pragma once
// What the downloader reads from outside itself: the packaging configuration
// (`BuildConfig.DownloadLauncherKit`, `BuildConfig.HotUpdatePublicKey`), the switch
// `NOT_NEED_DOWNLOAD`, and files found through the search paths.
#include <optional>
#include <string>

namespace lk {

// `BuildConfig.DownloadLauncherKit` is exactly false.
bool launcherKitDownloadOff();
// `BuildConfig.HotUpdatePublicKey` when it is a non-empty text.
std::optional<std::string> hotUpdatePublicKey();
// The global switch `NOT_NEED_DOWNLOAD` (a boolean global; nothing in the launcher sets it).
bool notNeedDownload();
// The content of a file found through the search paths.
std::optional<std::string> readThroughSearchPaths(const std::string& name);

}  // namespace lk
