#pragma once
// `sDownloadMgr`, the module update manager.
//
// It decides whether a module needs an update (CheckModule), starts the module's download
// through a DownloadTask, drives each running module through its state machine from one
// poll every 0.05 s, checks the digest of every stored file against the module's manifest,
// downloads again what is damaged, keeps the hot-update record up to date and reports to
// the flow that asked through the per-module callback tables.
//
// The digest check of a module reads and digests every file; it runs on a worker thread and
// its outcome is taken by a later poll, which then applies the effects in the order the
// check defines (log lines, manifest rewrite, record, callbacks), so a large module never
// stalls a frame. Until then the module stays in CheckMD5_All_File.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcherkit/downloader/DownloadTask.h"
#include "platform/engine/Scheduler.h"

namespace lk {

inline constexpr const char* kDownloadManagerModule = "launcherkit.src.downloader.DownloadManager";

class DownloadManager {
 public:
  using Callback = std::function<void(const std::string& module)>;

  DownloadManager();
  ~DownloadManager();

  void Init();
  bool CheckModule(const std::string& module);
  void StartDownloadTask(const std::string& module);
  void ReleaseDownloadTask(const std::string& module);
  void CreateDownLoadTask(const std::string& module);
  std::optional<DownloadInfo> MakeDownloadInfo(const std::string& dirname);
  void GameUpdate();
  void OnDownloadFailed(const std::string& module);
  void RefreshManifest(const std::string& path, nlohmann::json& manifest);

  std::map<std::string, std::shared_ptr<DownloadTask>> updateTask;
  std::map<std::string, int> updateState;
  std::map<std::string, int> updateFailTime;
  std::map<std::string, int> MD5FailTime;
  std::map<std::string, Callback> StartCallBack;
  std::map<std::string, Callback> UpdatingCallBack;
  std::map<std::string, Callback> EndCallBack;
  std::map<std::string, Callback> FailedCallBack;
  engine::Scheduler::EntryId ScheduleID = 0;

  // Whether a digest check of `module` is under way (tests and the benchmark wait on it).
  bool digestPending(const std::string& module) const { return digests_.count(module) != 0; }

 private:
  struct DigestJob;
  void step(const std::string& module, const std::shared_ptr<DownloadTask>& task);
  void stepDigest(const std::string& module, const std::shared_ptr<DownloadTask>& task);
  void call(const std::map<std::string, Callback>& table, const std::string& module);
  std::string storageFolder(const nlohmann::json& serverEntry) const;

  std::map<std::string, std::shared_ptr<DigestJob>> digests_;
};

// The global `sDownloadMgr` (nothing when the manager's module is not loaded).
std::shared_ptr<DownloadManager> sDownloadMgr();

// Sets the global TEMPMANIFEST and writes the placeholder local manifest when missing.
void saveManifest();
std::string TEMPMANIFEST();

}  // namespace lk
