#pragma once
// One download of one remote module folder through the asset manager.
//
// The task turns the asset manager's events into two values the manager reads at each poll:
// `errorCode` (the last outcome, -1 for none) and `percent` (progress, -1 until the first
// progress event). It retries the failed assets of an update three times by itself before it
// reports the update as failed (code 4).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/assets/AssetsManager.h"
#include "platform/assets/EventListenerAssetsManager.h"

namespace lk {

// The download arguments of one remote folder (DownloadManager::MakeDownloadInfo).
struct DownloadInfo {
  std::string _packageUrl;
  std::string _remoteManifestUrl;
  std::string _remoteVersionUrl;
  std::string _dirName;  // the remote folder name with a final "/"
};

inline constexpr const char* kDownloadTaskModule = "launcherkit.src.downloader.DownloadTask";

class DownloadTask {
 public:
  DownloadTask(const std::string& localManifest, const std::string& storagePath,
               std::optional<std::string> codejson, std::string tag, const DownloadInfo& info);
  ~DownloadTask();
  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  void CheckUpdate();
  void Update();
  std::string getDownloadUnits() const;
  // Releases the asset manager and removes the listener, each only once.
  void Exit();
  void OnAssetsMEvent(const assets::EventAssetsManager& event);
  void ReFreshScripts();

  std::string tag;
  int state = 0;
  int errorCode = -1;
  double percent = -1;
  bool fileOlnyOne = false;
  int downloadFailTime = 0;
  std::optional<std::string> codejson;
  // Called right before the asset manager starts to change the storage folder; false stops
  // the install (the manager clears the record's digest flag here).
  std::function<bool()> beforeInstall;

  const std::shared_ptr<assets::AssetsManager>& assetsManager() const { return am_; }

 private:
  std::shared_ptr<assets::AssetsManager> am_;
  std::shared_ptr<assets::EventListenerAssetsManager> listener_;
};

}  // namespace lk
