#pragma once
// The manifest-driven asset manager: brings one remote module folder into a storage folder.
//
// Created with five arguments: the local manifest (a placeholder used while the storage
// folder holds no `project.manifest`), the storage folder, and the remote folder's asset,
// `project.manifest` and `version.manifest` URLs. Its listeners (EventListenerAssetsManager)
// receive the events 0 to 12 of EventAssetsManager on the frame thread.
//
// States: idle -> fetching (version.manifest, project.manifest, its signature) -> idle with
// an outcome (0 to 4) or downloading -> installing -> idle (8) or failed (9). While failed,
// `downloadFailedAssets` fetches the failed assets again, `update` starts over (keeping what
// the temporary folder already holds). A call made while a run is under way is ignored.
//
// Files: each asset is fetched into the temporary folder (the storage folder's name with
// "_temp" appended; a large one streamed to disk as it arrives, its digest taken on the way,
// never more than its listed size), checked against its manifest MD5 and only then counted
// as downloaded;
// the temporary folder's `project.manifest.temp` records the remote manifest and what is
// downloaded, so a later run resumes. When every asset is there, archives are unpacked
// (events 11, 12 or 10), the files are moved into the storage folder, files the new manifest
// no longer lists are deleted and `project.manifest` is replaced, in one journaled switch
// (AssetInstall.h) that a kill cannot leave half done: the next run finishes or undoes it
// before it reads the folder. Until that step nothing in the storage folder changes.
// Digests, writes, unpacking and moves run on a worker thread; the frame thread only steers.
//
// At most kMaxParallelDownloads assets are fetched at a time.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/assets/Fetcher.h"
#include "platform/assets/Manifest.h"

namespace lk::assets {

class WorkQueue;

class AssetsManager : public std::enable_shared_from_this<AssetsManager> {
 public:
  static constexpr size_t kMaxParallelDownloads = 8;
  static constexpr double kManifestTimeoutSecs = 30;
  // An asset may take this long, plus one second per 64 KiB of its listed size.
  static constexpr double kAssetTimeoutSecs = 30;

  static std::shared_ptr<AssetsManager> create(std::string localManifestPath,
                                               std::string storagePath, std::string packageUrl,
                                               std::string remoteManifestUrl,
                                               std::string remoteVersionUrl,
                                               std::shared_ptr<Fetcher> fetcher = nullptr);
  ~AssetsManager();
  AssetsManager(const AssetsManager&) = delete;
  AssetsManager& operator=(const AssetsManager&) = delete;

  // When set (base64 Ed25519 key), a remote project.manifest counts only with a valid
  // `project.manifest.sig` beside it; otherwise it failed to parse (event 2).
  void setManifestPublicKey(std::string publicKeyBase64) {
    publicKey_ = std::move(publicKeyBase64);
  }

  // Where the switch of the storage folder to a new version is recorded, so that the next
  // start finishes or undoes a switch a kill cut short (AssetInstall.h). By default a folder
  // "install-journal/" beside the storage folder.
  void setJournalFolder(std::string folder) { journalFolder_ = std::move(folder); }
  std::string journalPath() const;
  // Called on the frame thread right before the storage folder starts to change; when it
  // gives false the install fails (event 9) and nothing changes.
  void setBeforeInstall(std::function<bool()> hook) { beforeInstall_ = std::move(hook); }

  void checkUpdate();
  void update();
  void downloadFailedAssets();
  // The units of the current download as a JSON array of {"id", "url", "path", "size"}.
  std::string getDownloadUnits() const;

  const std::string& storagePath() const { return storage_; }
  const std::string& tempPath() const { return temp_; }
  // Whether a run is under way (fetching, downloading or installing).
  bool busy() const;

 private:
  enum class Step { kIdle, kFetching, kDownloading, kInstalling, kFailed };
  enum class Intent { kCheck, kUpdate };

  AssetsManager(std::string localManifestPath, std::string storagePath, std::string packageUrl,
                std::string remoteManifestUrl, std::string remoteVersionUrl,
                std::shared_ptr<Fetcher> fetcher);

  void begin(Intent intent);
  void beginAfterRecovery();
  bool loadLocal();
  void onVersion(FetchResult r);
  void onManifest(FetchResult r);
  void onSignature(FetchResult r);
  void takeRemote();
  void startDownload();
  void onResumeScanned(std::set<std::string> done, bool tempWritten, int error);
  void pump();
  void onAsset(Fetcher::Id id, const std::string& key, FetchResult r);
  void onAssetBytes(const std::string& key, int64_t bytes);
  int64_t progressBytes() const;
  void onAssetStored(const std::string& key, const std::string& error);
  void saveTempState();
  void finishRound();
  void install(size_t archiveIndex);
  void moveIntoPlace();
  void fail(int code, const std::string& message);

  void emit(int code, const std::string& assetId = {}, const std::string& message = {});
  void emitProgress(const std::string& assetId);
  std::string assetUrl(const std::string& key) const;

  std::string localManifestPath_, storage_, temp_, packageUrl_, remoteManifestUrl_,
      remoteVersionUrl_, publicKey_, journalFolder_;
  std::function<bool()> beforeInstall_;
  std::shared_ptr<Fetcher> fetcher_;
  std::unique_ptr<WorkQueue> work_;

  Step step_ = Step::kIdle;
  Intent intent_ = Intent::kUpdate;
  uint64_t generation_ = 0;  // moves on at each new run; late results of older runs are dropped
  std::optional<Manifest> local_;
  // Shared with the worker's jobs, which write its texts, so the frame thread never does.
  std::shared_ptr<const Manifest> remote_;
  std::string remoteText_;
  bool remoteReady_ = false;  // a checked remote manifest waits for update()

  std::vector<std::string> fetchList_;
  std::vector<std::string> obsolete_;
  std::deque<std::string> pending_;
  std::set<std::string> done_, failed_;
  std::map<Fetcher::Id, std::string> inflight_;
  int jobs_ = 0;
  int64_t totalBytes_ = 0, doneBytes_ = 0, lastProgressBytes_ = 0;
  std::map<std::string, int64_t> inflightBytes_;  // bytes received of assets under way
  int storedSinceSave_ = 0;
  bool installFailed_ = false;
};

}  // namespace lk::assets
