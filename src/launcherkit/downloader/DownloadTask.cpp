/*
 * Wraps one asset manager for one remote folder and reduces its event stream to fields a poller
 * can read. The constructor wires the asset manager to a listener that feeds OnAssetsMEvent, and
 * CheckUpdate or Update then starts the work and records which was asked for. Events overwrite
 * errorCode and percent; neither CheckUpdate nor Update resets them. After Exit the asset manager
 * is gone, so both calls only change state.
 */
#include "launcherkit/downloader/DownloadTask.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "launcherkit/downloader/BuildSettings.h"
#include "launcherkit/downloader/downloader_def.h"
#include "platform/assets/AssetInstall.h"
#include "runtime/Log.h"
#include "runtime/Json.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {
bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

DownloadTask::DownloadTask(const std::string& localManifest, const std::string& storagePath,
                           std::optional<std::string> codejsonArg, std::string tagArg,
                           const DownloadInfo& info) {
  // A plain substring test: "first" anywhere in the folder name or the local manifest path sets
  // the flag. It decides which of the event's two percentages OnAssetsMEvent stores.
  fileOlnyOne = contains(info._dirName, "first") || contains(localManifest, "first") ||
                contains(info._dirName, "soUpdate");
  am_ = assets::AssetsManager::create(localManifest, storagePath, info._packageUrl,
                                      info._remoteManifestUrl, info._remoteVersionUrl);
  // A packaging configuration that names a public key accepts only signed manifests.
  if (auto key = hotUpdatePublicKey()) am_->setManifestPublicKey(*key);
  // Interrupted switches are recorded beside the module trees, where the start-up finds them.
  am_->setJournalFolder(downloaderDef()->WritablePath + assets::kInstallJournalFolder);
  // The hook is looked up when the install is about to begin, so beforeInstall can be assigned
  // after construction. An empty hook lets the install go on.
  am_->setBeforeInstall([this] { return !beforeInstall || beforeInstall(); });
  codejson = std::move(codejsonArg);
  tag = std::move(tagArg);
  // The callback captures this, so the listener must not outlive the task. The destructor runs
  // Exit, which removes it.
  listener_ = assets::EventListenerAssetsManager::create(
      am_, [this](const assets::EventAssetsManager& e) { OnAssetsMEvent(e); });
  assets::addEventListenerWithFixedPriority(listener_, -1);
  downloadFailTime = 0;
  state = downloader_def::UpdateInit;
  percent = -1;
  errorCode = -1;
}

DownloadTask::~DownloadTask() { Exit(); }

void DownloadTask::CheckUpdate() {
  state = downloader_def::Checking;
  if (am_) am_->checkUpdate();
}

void DownloadTask::Update() {
  state = downloader_def::Updating;
  if (am_) am_->update();
}

std::string DownloadTask::getDownloadUnits() const { return am_ ? am_->getDownloadUnits() : "[]"; }

void DownloadTask::Exit() {
  // Each member is tested before it is released, so the destructor can safely follow an explicit
  // Exit call.
  if (am_) am_.reset();
  if (listener_) {
    assets::removeEventListener(listener_);
    listener_.reset();
  }
}

void DownloadTask::OnAssetsMEvent(const assets::EventAssetsManager& event) {
  using E = assets::EventAssetsManager;
  switch (event.getEventCode()) {
    case E::kNoLocalManifest:
      errorCode = downloader_def::Update_NoManifest;
      break;
    case E::kManifestDownloadFailed:
      errorCode = downloader_def::Update_ErrorDlMF;
      break;
    case E::kManifestParseFailed:
      errorCode = downloader_def::Update_ErrorPMF;
      break;
    case E::kNewVersionFound:
      errorCode = downloader_def::Update_NewVersion;
      break;
    case E::kAlreadyUpToDate:
      errorCode = downloader_def::Update_NoUpdate;
      break;
    case E::kProgress:
      // Progress of the version and manifest files is skipped, so percent stays at -1 until an
      // event for another asset arrives.
      if (event.getAssetId() != "@version" && event.getAssetId() != "@manifest")
        percent = fileOlnyOne ? event.getPercent() : event.getPercentByFile();
      break;
    case E::kUpdateFinished:
      errorCode = downloader_def::Update_Finished;
      break;
    case E::kUpdateFailed:
      // Failures one to three raise the counter to 1, 2 and 3 and ask for the failed assets again,
      // leaving errorCode alone. The fourth sets the counter back to 0 and reports Update_Failed,
      // so a later Update on the same task has three retries again.
      if (downloadFailTime < 3) {
        ++downloadFailTime;
        if (am_) am_->downloadFailedAssets();
      } else {
        downloadFailTime = 0;
        errorCode = downloader_def::Update_Failed;
      }
      break;
    case E::kUnpackFailed:
      errorCode = downloader_def::Update_FailedExplode;
      break;
    default:  // 6, 7, 11, 12: nothing
      break;
  }
}

void DownloadTask::ReFreshScripts() {
  if (!codejson) return;
  auto text = readThroughSearchPaths(*codejson);
  if (!text) return;
  auto j = decodeJson(*text).value_or(nlohmann::json());
  if (!j.is_object()) return;
  std::vector<std::string> names;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Drops the first four characters, then turns slashes into dots: "src/game/Main" becomes
    // "game.Main". A key of four characters or fewer gives an empty name.
    std::string name = it.key().size() > 4 ? it.key().substr(4) : std::string();
    std::replace(name.begin(), name.end(), '/', '.');
    print("**********tb:" + name);
    names.push_back(std::move(name));
  }
  for (const auto& n : names) modules().drop(n);
}

}  // namespace lk
