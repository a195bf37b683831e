#pragma once
// The hot-update constants, `downloader_def`, a global of the downloader.
#include <memory>
#include <string>

namespace lk {

struct downloader_def {
  // Task states (DownloadTask::state): the last operation asked of the task.
  static constexpr int UpdateInit = 0;
  static constexpr int Checking = 1;
  static constexpr int Updating = 2;

  // Manager states of one module.
  static constexpr int Check_Download = 0;
  static constexpr int Update_Download = 1;
  static constexpr int Finish_Download = 2;
  static constexpr int Fail_Download = 3;
  static constexpr int CheckMD5_All_File = 6;

  // Result codes (DownloadTask::errorCode); -1 means no outcome yet.
  static constexpr int Update_NoUpdate = 1;
  static constexpr int Update_NewVersion = 2;
  static constexpr int Update_Finished = 3;
  static constexpr int Update_Failed = 4;
  static constexpr int Update_NoManifest = 5;
  static constexpr int Update_ErrorDlMF = 6;
  static constexpr int Update_ErrorPMF = 7;
  static constexpr int Update_FailedExplode = 12;

  // A count of download failures retried per module, not a time.
  static constexpr int DownloadTimeout = 3;
  // Downloads made again after a failed digest check (the name is spelt so).
  static constexpr int CheackMD5Time = 5;

  static constexpr const char* getVersionError = "account_or_password_error";

  // The writable root followed by "download/": root of every module's storage folder.
  std::string WritablePath;
};

// Module name of the constants.
inline constexpr const char* kDownloaderDefModule = "launcherkit.src.downloader.downloader_def";

// The global `downloader_def`, loading its module when needed.
std::shared_ptr<downloader_def> downloaderDef();

// The writable root (FileUtils' writable path), with a final "/".
std::string writableRoot();

}  // namespace lk
