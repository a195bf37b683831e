#include "launcherkit/downloader/DownloadManager.h"

#include <atomic>
#include <filesystem>
#include <vector>

#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/downloader/BuildSettings.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/WorkQueue.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {

namespace {

using D = downloader_def;

// The one poll of the manager. The scheduler entry owns the token; while the token lives and
// the entry is scheduled, the poll runs, whatever became of the manager that started it.
std::weak_ptr<int> gPollToken;
engine::Scheduler::EntryId gPollId = 0;

std::shared_ptr<hotfixJson> record() { return env().get<hotfixJson>("hotfixJson"); }

nlohmann::json serverEntry(const std::string& module) {
  auto r = record();
  return r ? r->GetServerInfosByModule(module) : nlohmann::json::object();
}

std::optional<nlohmann::json> member(const nlohmann::json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || it->is_null()) return std::nullopt;
  return *it;
}

std::string textOf(const nlohmann::json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Clears the record's digest flag of `module`; false when it was set and cannot be saved.
bool clearCheckedFlag(const std::string& module) {
  auto r = record();
  if (!r || !r->GetCheckedMd5(module)) return true;
  if (r->SetCheckedMd5(module, false)) return true;
  print("cannot save hotfix.json; the stored files of " + module + " stay as they are");
  return false;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The outcome of one digest check, filled on the worker and read by the poll.
struct DownloadManager::DigestJob {
  std::shared_ptr<DownloadTask> task;  // the check belongs to this task
  std::unique_ptr<assets::WorkQueue> work;
  bool ready = false;
  bool valid = false;  // the cached manifest decoded to an object with assets
  nlohmann::json manifest;
  struct Bad {
    std::string key;
    std::string path;
  };
  std::vector<Bad> bad;
};

std::string TEMPMANIFEST() {
  auto v = env().get<std::string>("TEMPMANIFEST");
  return v ? *v : std::string();
}

void saveManifest() {
  const std::string path = writableRoot() + "temp.manifest";
  env().set("TEMPMANIFEST", std::make_shared<std::string>(path));
  // A placeholder that exists and reads as a manifest is kept. One that does not (empty, cut
  // short by a kill, a folder in its place) would make every first install fail for want of
  // a local manifest, so it is written again, atomically.
  const bool exists = std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found;
  if (exists && assets::isRegularFile(path)) {
    auto text = assets::readWholeFile(path);
    if (text && assets::Manifest::parse(*text)) return;
  }
  if (exists) {
    print("temp.manifest is damaged, writing it again:", path);
    assets::removePath(path);
  }
  if (!assets::writeFileAtomically(path, R"({"version" : "0.0.9"})"))
    print("cannot write temp.manifest:", path);
}

std::shared_ptr<DownloadManager> sDownloadMgr() {
  return env().get<DownloadManager>("sDownloadMgr");
}

DownloadManager::DownloadManager() = default;

DownloadManager::~DownloadManager() {
  for (auto& [m, t] : updateTask) t->Exit();
}

void DownloadManager::Init() {
  for (auto& [m, t] : updateTask) t->Exit();
  updateTask.clear();
  updateState.clear();
  updateFailTime.clear();
  MD5FailTime.clear();
  StartCallBack.clear();
  UpdatingCallBack.clear();
  EndCallBack.clear();
  FailedCallBack.clear();
  digests_.clear();
  auto& scheduler = host().director.getScheduler();
  if (gPollToken.expired() || !scheduler.isScheduled(gPollId)) {
    auto token = std::make_shared<int>(0);
    gPollId = scheduler.schedule(
        [token](double) {
          if (auto m = sDownloadMgr()) m->GameUpdate();
        },
        0.05);
    gPollToken = token;
  }
  ScheduleID = gPollId;
}

void DownloadManager::call(const std::map<std::string, Callback>& table,
                           const std::string& module) {
  auto it = table.find(module);
  if (it == table.end() || !it->second) return;
  Callback fn = it->second;  // the callback may replace its own entry
  // A callback that raises ends only itself; the module's state machine goes on, so an end
  // callback that fails is not called again at every poll.
  protectedCall([&] { fn(module); });
}

bool DownloadManager::CheckModule(const std::string& module) {
  if (notNeedDownload()) return false;
  if (launcherKitDownloadOff() && module == "launcherkit") return false;
  auto r = record();
  nlohmann::json local = r ? r->GetLocalInfosByModule(module) : nlohmann::json::object();
  nlohmann::json server = r ? r->GetServerInfosByModule(module) : nlohmann::json::object();
  if (local.empty() && server.empty()) {
    print("\n---->>>>还没有这个配置:", module);
    return false;
  }
  auto lv = member(local, "version"), sv = member(server, "version");
  if ((!lv && sv) || lv != sv || member(local, "url") != member(server, "url")) return true;
  if (r && r->GetCheckedMd5(module)) return false;
  print("md5码对比尚未完成，需要再次更新:", module);
  return true;
}

void DownloadManager::StartDownloadTask(const std::string& module) {
  if (updateTask.count(module)) {
    print("updateTask is updating:" + module);
    return;
  }
  if (serverEntry(module).empty()) {
    print("invalid module when StartDownloadTask:" + module);
    OnDownloadFailed(module);
    return;
  }
  CreateDownLoadTask(module);
}

void DownloadManager::ReleaseDownloadTask(const std::string& module) {
  auto it = updateTask.find(module);
  if (it == updateTask.end()) return;
  auto task = it->second;
  task->Exit();
  updateTask.erase(module);
  updateState.erase(module);
  digests_.erase(module);
}

std::string DownloadManager::storageFolder(const nlohmann::json& entry) const {
  return downloaderDef()->WritablePath + textOf(entry, "downloadpath") + "/";
}

void DownloadManager::CreateDownLoadTask(const std::string& module) {
  if (auto it = updateTask.find(module); it != updateTask.end()) {
    auto old = it->second;
    old->Exit();
    updateTask.erase(module);
    digests_.erase(module);
  }
  const nlohmann::json entry = serverEntry(module);
  if (entry.empty()) {
    print("invalid module when CreateDownLoadTask:" + module);
    OnDownloadFailed(module);
    return;
  }
  // The storage folder comes from the server: one that could leave download/ is refused.
  const std::string downloadpath = textOf(entry, "downloadpath");
  if (!assets::isSafeAssetPath(downloadpath)) {
    print("unsafe downloadpath refused for " + module + ":", downloadpath);
    OnDownloadFailed(module);
    return;
  }
  const std::string writable = downloaderDef()->WritablePath;
  std::string folder;
  auto r = record();
  if (isTruthy(entry, "is_zip") && !(r && r->GetIsZipDone(module))) {
    assets::removePath(writable + downloadpath + "_temp/project.manifest.temp");
    folder = textOf(entry, "zip_dir_name");
  } else {
    folder = textOf(entry, "dir_name");
  }
  auto info = MakeDownloadInfo(folder);
  if (!info) {
    print("make download args failed.");
    OnDownloadFailed(module);
    return;
  }
  modules().require(kDownloadTaskModule);
  auto task = std::make_shared<DownloadTask>(TEMPMANIFEST(), writable + downloadpath + "/",
                                             std::nullopt, module, *info);
  // The digest flag says the stored files were checked; from the moment they start to change
  // until the next check passes it must say false, so a kill in between cannot leave a
  // module taken as checked that never was.
  task->beforeInstall = [module] { return clearCheckedFlag(module); };
  updateTask[module] = task;
  call(StartCallBack, module);
  // The start callback may have released or replaced the task.
  if (auto it = updateTask.find(module); it == updateTask.end() || it->second != task) return;
  task->Update();
  updateState[module] = D::Update_Download;
}

std::optional<DownloadInfo> DownloadManager::MakeDownloadInfo(const std::string& dirname) {
  const nlohmann::json entry = serverEntry(dirname);
  auto url = member(entry, "url");
  if (entry.empty() || !url || !url->is_string()) {
    print("服务器热更新配置没有这个模块:", dirname);
    return std::nullopt;
  }
  std::string u = url->get<std::string>();
  if (u.empty() || u.back() != '/') u.push_back('/');
  std::string f = dirname;
  if (f.empty() || f.back() != '/') f.push_back('/');
  return DownloadInfo{u + f + "assets/", u + f + "project.manifest", u + f + "version.manifest", f};
}

void DownloadManager::OnDownloadFailed(const std::string& module) {
  if (auto it = FailedCallBack.find(module); it != FailedCallBack.end() && it->second) {
    call(FailedCallBack, module);
    return;
  }
  if (auto tools = Tools_Base::global()) {
    tools->ShowMsgBox(TR("更新模块失败"), [] { host().director.end(); });
  } else {
    // Before the package main has set Tools_Base there is no box to show.
    print("更新模块失败:", module);
  }
}

void DownloadManager::RefreshManifest(const std::string& path, nlohmann::json& manifest) {
  manifest["version"] = "1.0.0";
  // Replaced atomically: a later run reads it to decide what to fetch again.
  assets::writeFileAtomically(path + "project.manifest", manifest.dump());
}

void DownloadManager::GameUpdate() {
  std::vector<std::pair<std::string, std::shared_ptr<DownloadTask>>> snapshot(updateTask.begin(),
                                                                              updateTask.end());
  for (const auto& [module, task] : snapshot) {
    auto it = updateTask.find(module);
    if (it == updateTask.end() || it->second != task || !updateState.count(module)) continue;
    step(module, task);
  }
}

void DownloadManager::step(const std::string& module, const std::shared_ptr<DownloadTask>& task) {
  auto current = [&] {
    auto it = updateTask.find(module);
    return it != updateTask.end() && it->second == task && updateState.count(module);
  };
  const int state = updateState[module];
  const int code = task->errorCode;
  auto r = record();
  switch (state) {
    case D::Check_Download:
      if (code == D::Update_NoManifest || code == D::Update_ErrorDlMF ||
          code == D::Update_ErrorPMF) {
        task->errorCode = -1;
        if (updateFailTime[module] < D::DownloadTimeout) {
          task->CheckUpdate();
          ++updateFailTime[module];
        } else {
          print("HandleCheckFailed");
          OnDownloadFailed(module);
        }
      } else if (code == D::Update_NewVersion) {
        call(StartCallBack, module);
        if (!current()) return;
        task->Update();
        updateState[module] = D::Update_Download;
      } else if (code == D::Update_NoUpdate) {
        if (r && r->GetCheckedMd5(module)) {
          call(EndCallBack, module);
          if (current()) ReleaseDownloadTask(module);
        } else {
          updateState[module] = D::CheckMD5_All_File;
        }
      }
      break;
    case D::Update_Download:
      call(UpdatingCallBack, module);
      if (!current()) return;
      if (task->errorCode == D::Update_Finished) {
        updateState[module] = D::Finish_Download;
      } else if (task->errorCode == D::Update_Failed) {
        updateState[module] = D::Fail_Download;
      } else if (task->errorCode == D::Update_NoUpdate || task->errorCode == D::Update_NoManifest ||
                 task->errorCode == D::Update_ErrorDlMF || task->errorCode == D::Update_ErrorPMF) {
        updateState[module] = D::Check_Download;
      }
      break;
    case D::Finish_Download: {
      const nlohmann::json entry = serverEntry(module);
      if (isTruthy(entry, "is_zip") && !(r && r->GetIsZipDone(module))) {
        if (r) {
          r->SetZipDone(module);
          r->UpdateLocalInfos(module);
          r->UpdateHotfixJson();
        }
        ReleaseDownloadTask(module);
        StartDownloadTask(module);
      } else {
        updateState[module] = D::CheckMD5_All_File;
      }
      break;
    }
    case D::Fail_Download:
      if (updateFailTime[module] < D::DownloadTimeout) {
        ++updateFailTime[module];
        task->errorCode = -1;
        task->Update();
        updateState[module] = D::Update_Download;
      } else {
        updateState[module] = -1;
        print("HandleUpdateFailed");
        OnDownloadFailed(module);
      }
      break;
    case D::CheckMD5_All_File:
      stepDigest(module, task);
      break;
    default:
      break;
  }
}

void DownloadManager::stepDigest(const std::string& module,
                                 const std::shared_ptr<DownloadTask>& task) {
  auto it = digests_.find(module);
  if (it == digests_.end() || it->second->task != task) {
    // Start the check: read the cached manifest and digest every file it lists, off the
    // frame thread. Nothing is changed until the outcome is taken below.
    auto job = std::make_shared<DigestJob>();
    job->task = task;
    job->work = std::make_unique<assets::WorkQueue>();
    const std::string folder = storageFolder(serverEntry(module));
    struct Outcome {
      bool valid = false;
      nlohmann::json manifest;
      std::vector<DigestJob::Bad> bad;
    };
    std::weak_ptr<DigestJob> weak = job;
    job->work->post<Outcome>(
        [folder] {
          Outcome o;
          auto text = assets::readWholeFile(folder + "project.manifest");
          o.manifest = decodeJson(text ? *text : std::string()).value_or(nlohmann::json());
          if (!o.manifest.is_object() ||
              !o.manifest.contains("assets") || !o.manifest["assets"].is_object())
            return o;
          o.valid = true;
          for (auto& [key, entry] : o.manifest["assets"].items()) {
            // A key that is too short or would leave the folder is never read: it fails.
            std::string path = key.size() >= assets::kDigestSuffixLength
                                   ? key.substr(0, key.size() - assets::kDigestSuffixLength)
                                   : std::string();
            std::string full = folder + path;
            std::optional<std::string> md5;
            // A file reached through a link (the file itself, or a folder above it) is no
            // file of the module, whatever it holds: an update never makes links, and the
            // switch that mends a neighbour replaces the whole link.
            if (assets::isSafeAssetPath(path) && !assets::crossesSymlink(folder, path))
              md5 = assets::md5OfFile(full);
            const nlohmann::json* want =
                entry.is_object() && entry.contains("md5") ? &entry["md5"] : nullptr;
            if (!md5 || !want || !want->is_string() || lower(want->get<std::string>()) != *md5)
              o.bad.push_back({key, full});
          }
          return o;
        },
        [weak](Outcome o) {
          if (auto j = weak.lock()) {
            j->valid = o.valid;
            j->manifest = std::move(o.manifest);
            j->bad = std::move(o.bad);
            j->ready = true;
          }
        });
    digests_[module] = job;
    return;
  }
  auto job = it->second;
  if (!job->ready) return;
  digests_.erase(module);

  const std::string folder = storageFolder(serverEntry(module));
  bool passed = true;
  if (!job->valid || !job->bad.empty()) clearCheckedFlag(module);  // the manifest changes
  if (!job->valid) {
    assets::removePath(folder + "project.manifest");
    passed = false;
  } else {
    for (const auto& b : job->bad) {
      job->manifest["assets"].erase(b.key);
      print(module + ", md5 compare failed:" + b.key + "," + b.path);
      passed = false;
    }
    if (!job->bad.empty()) RefreshManifest(folder, job->manifest);
  }

  auto r = record();
  if (passed) {
    if (r) {
      r->SetCheckedMd5(module, true);
      r->UpdateLocalInfos(module);
      r->UpdateHotfixJson();
    }
    call(EndCallBack, module);
    // The end callback may itself have released the task (or started a new one).
    if (auto t = updateTask.find(module); t != updateTask.end() && t->second == task)
      ReleaseDownloadTask(module);
  } else {
    ReleaseDownloadTask(module);
    if (MD5FailTime[module] < D::CheackMD5Time) {
      StartDownloadTask(module);
      ++MD5FailTime[module];
    } else {
      OnDownloadFailed(module);
    }
  }
}

}  // namespace lk
