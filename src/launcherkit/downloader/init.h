#pragma once
// The downloader's modules in the module cache:
//   launcherkit.src.downloader.init            loads downloader_def, then DownloadManager
//   launcherkit.src.downloader.downloader_def  defines the global downloader_def
//   launcherkit.src.downloader.DownloadManager writes the placeholder manifest when missing
//                                              and defines an empty global sDownloadMgr
//   launcherkit.src.downloader.DownloadTask    the task class (loaded at the first task)
//   launcherkit.src.downloader.hotfixJson      the record class; users keep an instance in
//                                              the global hotfixJson. Loading it gives the
//                                              error report the recorded package versions
//                                              (reportSources().localVersion)
// Dropping them and loading the entry again builds fresh globals, as after an update of the
// launcher package.
#include <array>

namespace lk {

inline constexpr const char* kDownloaderInitModule = "launcherkit.src.downloader.init";
inline constexpr const char* kHotfixJsonModule = "launcherkit.src.downloader.hotfixJson";

// The five module names, in the order the package drops them.
extern const std::array<const char*, 5> kDownloaderModules;

// Registers the five loaders with the module cache (once per process is enough; again is
// harmless).
void registerDownloaderModules();

}  // namespace lk
