#include "platform/assets/AssetsManager.h"

#include <algorithm>
#include <cstdio>

#include "platform/JsonDecode.h"
#include "platform/assets/ArchiveUnpacker.h"
#include "platform/assets/AssetInstall.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/AssetsLog.h"
#include "platform/assets/EventListenerAssetsManager.h"
#include "platform/assets/ManifestSignature.h"
#include "platform/assets/WorkQueue.h"

namespace lk::assets {

namespace {

constexpr const char* kTempStateName = "project.manifest.temp";
constexpr const char* kStoredManifestName = "project.manifest";
// project.manifest.temp is rewritten after this many stored assets, or a twentieth of the
// download when that is more (each save writes the whole manifest), and at the end of each
// round; a kill loses at most that much work.
constexpr size_t kSaveEvery = 32;

// Percent-encodes byte by byte and keeps '/', so a key's folders stay path segments: "ui/a b.png"
// becomes "ui/a%20b.png". The loop variable is unsigned because isalnum needs a non-negative value
// and c >> 4 must stay within 0 to 15 to index hexd.
std::string encodeUrlPath(const std::string& key) {
  static const char* hexd = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hexd[c >> 4]);
      out.push_back(hexd[c & 15]);
    }
  }
  return out;
}

// A status other than 0 and 200 wins over the error text. Callers that want their own error shown
// must therefore clear the status, as onAsset() does for a digest mismatch.
std::string describe(const FetchResult& r) {
  if (r.status != 0 && r.status != 200) return "HTTP status " + std::to_string(r.status);
  return r.error.empty() ? std::string("no answer") : r.error;
}

// The temporary files of one asset: the asset itself, or for an archive the archive file.
std::string tempFileOf(const std::string& temp, const std::string& key) {
  return temp + *storedPathOf(key);
}

}  // namespace

std::shared_ptr<AssetsManager> AssetsManager::create(
    std::string localManifestPath, std::string storagePath, std::string packageUrl,
    std::string remoteManifestUrl, std::string remoteVersionUrl, std::shared_ptr<Fetcher> fetcher) {
  // Without a fetcher from the caller the HTTP one is used. The constructor is private, so
  // std::make_shared cannot reach it; every manager has to be owned by a shared_ptr, since emit()
  // calls shared_from_this().
  if (!fetcher) fetcher = httpFetcher();
  return std::shared_ptr<AssetsManager>(new AssetsManager(
      std::move(localManifestPath), std::move(storagePath), std::move(packageUrl),
      std::move(remoteManifestUrl), std::move(remoteVersionUrl), std::move(fetcher)));
}

AssetsManager::AssetsManager(std::string localManifestPath, std::string storagePath,
                             std::string packageUrl, std::string remoteManifestUrl,
                             std::string remoteVersionUrl, std::shared_ptr<Fetcher> fetcher)
    : localManifestPath_(std::move(localManifestPath)),
      storage_(withSlash(std::move(storagePath))),
      packageUrl_(std::move(packageUrl)),
      remoteManifestUrl_(std::move(remoteManifestUrl)),
      remoteVersionUrl_(std::move(remoteVersionUrl)),
      fetcher_(std::move(fetcher)),
      work_(std::make_unique<WorkQueue>()) {
  // storage_ ends in a slash by now, so dropping the last character and appending gives a sibling
  // folder: "/data/mod/" becomes "/data/mod_temp/".
  temp_ = storage_.substr(0, storage_.size() - 1) + "_temp/";
}

AssetsManager::~AssetsManager() {
  // Only asset transfers are listed in inflight_. A manifest request still under way is not
  // cancelled here; its callback finds the weak pointer expired and does nothing.
  for (const auto& [id, key] : inflight_) fetcher_->cancel(id);
  // The worker finishes the job it runs (a write into the temporary folder) and stops; what
  // was stored before is untouched, and the next run resumes from project.manifest.temp.
  work_.reset();
}

// kFailed does not count as busy, which is what lets update() start over after a failed round.
bool AssetsManager::busy() const {
  return step_ == Step::kFetching || step_ == Step::kDownloading || step_ == Step::kInstalling;
}

void AssetsManager::checkUpdate() { begin(Intent::kCheck); }
void AssetsManager::update() { begin(Intent::kUpdate); }

void AssetsManager::emit(int code, const std::string& assetId, const std::string& message) {
  auto self = shared_from_this();  // a listener may drop the last other reference
  dispatchAssetsEvent(self, EventAssetsManager(code, assetId, 0, 0, message));
}

// Percent by files is done over listed, so 3 of 12 gives 25. An empty fetch list counts as 100
// rather than dividing by zero, and when no sizes are known the percent by bytes takes the value
// by files.
void AssetsManager::emitProgress(const std::string& assetId) {
  double byFile = fetchList_.empty() ? 100.0
                                     : 100.0 * static_cast<double>(done_.size()) /
                                           static_cast<double>(fetchList_.size());
  double byBytes = totalBytes_ > 0 ? 100.0 * static_cast<double>(progressBytes()) /
                                         static_cast<double>(totalBytes_)
                                   : byFile;
  auto self = shared_from_this();
  dispatchAssetsEvent(
      self, EventAssetsManager(EventAssetsManager::kProgress, assetId, std::min(byBytes, 100.0),
                               std::min(byFile, 100.0), {}));
}

void AssetsManager::fail(int code, const std::string& message) {
  assetsLog("AssetsManager: " + message);
  // The step changes before the event goes out, so a listener may call update() from inside its
  // callback without being turned away as busy.
  step_ = Step::kIdle;
  emit(code, {}, message);
}

// The manifest in the storage folder wins over the placeholder, as it describes what is installed
// there. False means that neither could be read and parsed, and local_ is then empty.
bool AssetsManager::loadLocal() {
  if (auto text = readWholeFile(storage_ + kStoredManifestName)) {
    std::string why;
    if (auto m = Manifest::parse(*text, &why)) {
      local_ = std::move(m);
      return true;
    }
    // A damaged cached manifest says nothing trustworthy about the stored files: start from
    // the placeholder, so everything is fetched again.
    assetsLog("AssetsManager: ignoring damaged " + storage_ + kStoredManifestName + ": " + why);
  }
  if (auto text = readWholeFile(localManifestPath_)) {
    if (auto m = Manifest::parse(*text)) {
      local_ = std::move(m);
      return true;
    }
  }
  local_.reset();
  return false;
}

void AssetsManager::begin(Intent intent) {
  if (busy()) {
    assetsLog("AssetsManager: busy, ignoring a new request for " + storage_);
    return;
  }
  ++generation_;
  intent_ = intent;
  failed_.clear();
  installFailed_ = false;
  if (isRegularFile(journalPath())) {
    // A switch that a kill cut short is finished or undone before the folder is read.
    step_ = Step::kFetching;
    auto w = weak_from_this();
    auto gen = generation_;
    const std::string journal = journalPath();
    // kFetching was set above to keep other requests out while the worker repairs the folder. The
    // manifest is loaded only in the second callback, because the repair may change which
    // project.manifest lies in the storage folder.
    work_->post<std::string>([journal] { return recoverInstall(journal); },
                             [w, gen](std::string line) {
                               auto self = w.lock();
                               if (!self || self->generation_ != gen) return;
                               if (!line.empty()) assetsLog("AssetsManager: " + line);
                               self->step_ = Step::kIdle;
                               self->beginAfterRecovery();
                             });
    return;
  }
  beginAfterRecovery();
}

void AssetsManager::beginAfterRecovery() {
  if (!loadLocal()) {
    fail(EventAssetsManager::kNoLocalManifest, "no local manifest: " + localManifestPath_);
    return;
  }
  // A preceding checkUpdate() that found a new version left its manifest in remote_, so update()
  // downloads exactly that one without asking the server again. A new check, or an update with
  // nothing waiting, goes through the whole fetch.
  if (intent_ == Intent::kUpdate && remoteReady_) {
    startDownload();
    return;
  }
  remoteReady_ = false;
  step_ = Step::kFetching;
  auto w = weak_from_this();
  auto gen = generation_;
  fetcher_->get(remoteVersionUrl_, kManifestTimeoutSecs, [w, gen](FetchResult r) {
    auto self = w.lock();
    if (self && self->generation_ == gen) self->onVersion(std::move(r));
  });
}

void AssetsManager::onVersion(FetchResult r) {
  // version.manifest only announces; the decision rests on project.manifest, because a local
  // manifest cut down by the digest check may carry the server's version and still lack
  // files. Its failure is therefore no failure of the update.
  if (!r.ok) {
    assetsLog("AssetsManager: version.manifest unavailable (" + describe(r) + ")");
  } else {
    // A body that is not JSON becomes a null value, fails the is_object() test and merely goes
    // unlogged.
    auto j = parseJsonText(r.body).value_or(nlohmann::json());
    if (j.is_object() && j.contains("version") && j["version"].is_string())
      assetsLog("AssetsManager: remote version " + j["version"].get<std::string>() + ", local " +
                local_->version());
  }
  emitProgress("@version");
  if (step_ != Step::kFetching) return;
  auto w = weak_from_this();
  auto gen = generation_;
  fetcher_->get(remoteManifestUrl_, kManifestTimeoutSecs, [w, gen](FetchResult r) {
    auto self = w.lock();
    if (self && self->generation_ == gen) self->onManifest(std::move(r));
  });
}

void AssetsManager::onManifest(FetchResult r) {
  if (!r.ok) {
    fail(EventAssetsManager::kManifestDownloadFailed,
         "cannot download " + remoteManifestUrl_ + " (" + describe(r) + ")");
    return;
  }
  // The text is kept as received because the signature is checked against these bytes, not against
  // a parsed and rewritten manifest. Without a public key no signature is requested and the text
  // goes straight to parsing.
  remoteText_ = std::move(r.body);
  if (publicKey_.empty()) {
    takeRemote();
    return;
  }
  auto w = weak_from_this();
  auto gen = generation_;
  fetcher_->get(remoteManifestUrl_ + ".sig", kManifestTimeoutSecs, [w, gen](FetchResult r) {
    auto self = w.lock();
    if (self && self->generation_ == gen) self->onSignature(std::move(r));
  });
}

void AssetsManager::onSignature(FetchResult r) {
  if (!r.ok) {
    fail(EventAssetsManager::kManifestParseFailed,
         "no signature for " + remoteManifestUrl_ + " (" + describe(r) + ")");
    return;
  }
  // Verification comes before parsing, so with a key set takeRemote() sees only text whose
  // signature matched. A missing signature and a wrong one end the run with the same event code.
  if (!verifyManifestSignature(remoteText_, r.body, publicKey_)) {
    fail(EventAssetsManager::kManifestParseFailed,
         "signature does not verify for " + remoteManifestUrl_);
    return;
  }
  takeRemote();
}

void AssetsManager::takeRemote() {
  std::string why;
  auto m = Manifest::parse(remoteText_, &why);
  if (!m) {
    fail(EventAssetsManager::kManifestParseFailed,
         "cannot parse " + remoteManifestUrl_ + ": " + why);
    return;
  }
  // A new object is made instead of changing the old one, since worker jobs may still share the
  // previous manifest.
  remote_ = std::make_shared<const Manifest>(std::move(*m));
  emitProgress("@manifest");
  if (step_ != Step::kFetching) return;
  ManifestDiff d = diffManifests(*local_, *remote_);
  if (d.upToDate) {
    step_ = Step::kIdle;
    emit(EventAssetsManager::kAlreadyUpToDate);
    return;
  }
  // A check stops here and leaves the manifest for a later update(). An update carries on in the
  // same run.
  if (intent_ == Intent::kCheck) {
    remoteReady_ = true;
    step_ = Step::kIdle;
    emit(EventAssetsManager::kNewVersionFound);
    return;
  }
  startDownload();
}

void AssetsManager::startDownload() {
  remoteReady_ = false;
  ManifestDiff d = diffManifests(*local_, *remote_);
  fetchList_ = std::move(d.fetch);
  obsolete_ = std::move(d.obsolete);
  done_.clear();
  failed_.clear();
  pending_.clear();
  inflightBytes_.clear();
  totalBytes_ = doneBytes_ = lastProgressBytes_ = 0;
  for (const auto& key : fetchList_)
    totalBytes_ += std::max<int64_t>(0, remote_->assets().at(key).size);
  step_ = Step::kDownloading;

  // Resume: what an earlier run of the same remote manifest left in the temporary folder is
  // checked again on the worker; anything else there is thrown away.
  struct Scan {
    std::set<std::string> done;
    bool written = false;
    int error = 0;  // errno of the failed write
  };
  const std::string temp = temp_;
  auto remote = remote_;
  const std::vector<std::string> wanted = fetchList_;
  auto w = weak_from_this();
  auto gen = generation_;
  work_->post<Scan>(
      [temp, remote, wanted] {
        const nlohmann::json& remoteJson = remote->json();
        Scan s;
        std::set<std::string> claimed;
        if (auto text = readWholeFile(temp + kTempStateName)) {
          auto j = parseJsonText(*text).value_or(nlohmann::json());
          if (j.is_object() && j.value("version", nlohmann::json()) == remoteJson.value("version", nlohmann::json()) &&
              j.value("assets", nlohmann::json()) == remoteJson.value("assets", nlohmann::json()) &&
              j.contains("downloaded") && j["downloaded"].is_array()) {
            for (const auto& k : j["downloaded"])
              if (k.is_string()) claimed.insert(k.get<std::string>());
          }
        }
        if (claimed.empty()) removePath(temp);
        for (const auto& key : wanted) {
          if (!claimed.count(key)) continue;
          const std::string path = *storedPathOf(key);
          if (md5OfFile(temp + path) == remote->assets().at(key).md5) s.done.insert(key);
        }
        nlohmann::json state = remoteJson;
        state["downloaded"] =
            nlohmann::json(std::vector<std::string>(s.done.begin(), s.done.end()));
        s.written =
            makeFolders(temp) && writeFileAtomically(temp + kTempStateName, state.dump(), &s.error);
        if (!s.written && s.error == 0) s.error = errno;
        return s;
      },
      [w, gen](Scan s) {
        auto self = w.lock();
        if (self && self->generation_ == gen)
          self->onResumeScanned(std::move(s.done), s.written, s.error);
      });
}

void AssetsManager::onResumeScanned(std::set<std::string> done, bool tempWritten, int error) {
  done_ = std::move(done);
  for (const auto& key : done_) doneBytes_ += std::max<int64_t>(0, remote_->assets().at(key).size);
  if (!done_.empty())
    assetsLog("AssetsManager: resuming, " + std::to_string(done_.size()) + " of " +
              std::to_string(fetchList_.size()) + " assets already downloaded");
  if (!tempWritten) {
    // Nothing can be kept in the temporary folder (a full disk, say): the round fails whole.
    assetsLog("AssetsManager: cannot write " + temp_ + kTempStateName + ": " +
              describeWriteError(error));
    for (const auto& key : fetchList_)
      if (!done_.count(key)) failed_.insert(key);
    finishRound();
    return;
  }
  for (const auto& key : fetchList_)
    if (!done_.count(key)) pending_.push_back(key);
  pump();
}

std::string AssetsManager::assetUrl(const std::string& key) const {
  return packageUrl_ + encodeUrlPath(key);
}

// Fills the free transfer slots and is called again whenever an asset succeeds or fails. It is
// also the place where the download stage ends, so each path that settles an asset has to come
// back here.
void AssetsManager::pump() {
  auto w = weak_from_this();
  while (inflight_.size() < kMaxParallelDownloads && !pending_.empty()) {
    std::string key = pending_.front();
    pending_.pop_front();
    const AssetEntry& e = remote_->assets().at(key);
    // The size adds one second per 65536 bytes: 6553600 bytes give 30 + 100 = 130 seconds. An
    // unknown size gives the bare 30.
    double timeout =
        kAssetTimeoutSecs + static_cast<double>(std::max<int64_t>(0, e.size)) / 65536.0;
    // The transfer's id exists only once getToFile() returns, yet the callback needs it. Both
    // share this slot, which is filled just below; the callback must not run before that, or it
    // would look up id 0.
    auto slot = std::make_shared<Fetcher::Id>(0);
    FileFetch to;
    to.path = tempFileOf(temp_, key);
    to.maxBytes = e.size >= 0 ? e.size : kMaxAssetBytes;
    // Progress by bytes moves while a large file arrives, not only when it is complete.
    to.onBytes = [w, key](int64_t bytes) {
      if (auto self = w.lock()) self->onAssetBytes(key, bytes);
    };
    Fetcher::Id id =
        fetcher_->getToFile(assetUrl(key), timeout, std::move(to), [w, key, slot](FetchResult r) {
          if (auto self = w.lock()) self->onAsset(*slot, key, std::move(r));
        });
    *slot = id;
    inflight_[id] = key;
  }
  // All three counts matter: with no transfers left, a body may still be on its way through the
  // worker, and ending then would leave its asset neither done nor failed.
  if (inflight_.empty() && pending_.empty() && jobs_ == 0 && step_ == Step::kDownloading)
    finishRound();
}

void AssetsManager::onAssetBytes(const std::string& key, int64_t bytes) {
  if (step_ != Step::kDownloading) return;
  inflightBytes_[key] = bytes;
  // One progress event per percent at most, so a large file does not flood the listeners.
  const int64_t now = progressBytes();
  // With a total of 1000 bytes and the last event at 200, 209 is held back (900 < 1000) and 210 is
  // reported. With a total of 0 there is no percent to measure and each call reports.
  if (totalBytes_ > 0 && (now - lastProgressBytes_) * 100 < totalBytes_) return;
  lastProgressBytes_ = now;
  emitProgress(key);
}

int64_t AssetsManager::progressBytes() const {
  int64_t n = doneBytes_;
  for (const auto& [k, b] : inflightBytes_) n += b;
  // Assets without a listed size deliver bytes that the total does not include, so the sum can
  // pass it and is capped.
  return std::min(n, totalBytes_);
}

void AssetsManager::onAsset(Fetcher::Id id, const std::string& key, FetchResult r) {
  if (!inflight_.erase(id)) return;
  inflightBytes_.erase(key);
  if (r.ok && r.stored) {
    // Streamed to its file with the digest taken on the way: only the digest is left to see.
    const std::string& want = remote_->assets().at(key).md5;
    if (r.md5 != want) {
      removePath(tempFileOf(temp_, key));
      r.ok = false;
      r.error = "digest differs (" + r.md5 + " for " + want + ")";
      r.status = 0;
    } else {
      ++jobs_;
      onAssetStored(key, {});
      return;
    }
  }
  if (!r.ok) {
    failed_.insert(key);
    const std::string why = "cannot download " + assetUrl(key) + " (" + describe(r) + ")";
    assetsLog("AssetsManager: " + why);
    auto gen = generation_;
    emit(EventAssetsManager::kAssetFailed, key, why);
    if (gen == generation_ && step_ == Step::kDownloading) pump();
    return;
  }
  ++jobs_;
  const std::string file = tempFileOf(temp_, key), md5 = remote_->assets().at(key).md5;
  auto w = weak_from_this();
  auto gen = generation_;
  auto body = std::make_shared<std::string>(std::move(r.body));
  work_->post<std::string>(
      [file, md5, body]() -> std::string {
        // The digest is checked before anything is written, so a damaged answer never lands.
        std::string got = md5OfBytes(*body);
        if (got != md5) return "digest differs (" + got + " for " + md5 + ")";
        int error = 0;
        if (!writeWholeFile(file, *body, &error))
          return "cannot write " + file + ": " + describeWriteError(error);
        return {};
      },
      [w, gen, key](std::string error) {
        auto self = w.lock();
        if (self && self->generation_ == gen) self->onAssetStored(key, error);
      });
  // The transfer slot is free as soon as the body is here; the worker checks and writes it
  // while the next transfer runs.
  pump();
}

void AssetsManager::onAssetStored(const std::string& key, const std::string& error) {
  // Taken off first, so that the pump() at the end can see zero and finish the round if this was
  // the last asset.
  --jobs_;
  auto gen = generation_;
  if (!error.empty()) {
    failed_.insert(key);
    assetsLog("AssetsManager: " + key + ": " + error);
    emit(EventAssetsManager::kAssetFailed, key, error);
  } else {
    done_.insert(key);
    doneBytes_ += std::max<int64_t>(0, remote_->assets().at(key).size);
    // For 1000 assets the state is saved after every 50; for 200 a twentieth is only 10, so 32
    // applies.
    if (static_cast<size_t>(++storedSinceSave_) >= std::max(kSaveEvery, fetchList_.size() / 20))
      saveTempState();
    emit(EventAssetsManager::kAssetUpdated, key);
    if (gen == generation_) emitProgress(key);
  }
  if (gen == generation_ && step_ == Step::kDownloading) pump();
}

void AssetsManager::saveTempState() {
  storedSinceSave_ = 0;
  const std::string path = temp_ + kTempStateName;
  // Queued behind the writes of the assets it names, so it never claims a file not yet there;
  // the text of the whole manifest is made there too, not on the frame thread.
  auto remote = remote_;
  // The job gets its own copy of the names, because done_ keeps changing on the frame thread while
  // the job waits.
  std::vector<std::string> done(done_.begin(), done_.end());
  work_->postRaw(
      [path, remote, done] {
        nlohmann::json j = remote->json();
        j["downloaded"] = nlohmann::json(done);
        writeFileAtomically(path, j.dump());
      },
      [] {});
}

void AssetsManager::finishRound() {
  // Saved for a failed round too, so that a later run can pick up the assets that did arrive.
  saveTempState();
  if (!failed_.empty()) {
    step_ = Step::kFailed;
    const std::string why = std::to_string(failed_.size()) + " of " +
                            std::to_string(fetchList_.size()) + " assets failed";
    assetsLog("AssetsManager: update failed, " + why);
    emit(EventAssetsManager::kUpdateFailed, {}, why);
    return;
  }
  step_ = Step::kInstalling;
  install(0);
}

// Finds the next archive at or after archiveIndex, hands it to the worker and returns; the result
// callback calls install() again with the following index. Once no archive is left, the files are
// moved. A retry enters at 0 again and passes over archives already unpacked, because their files
// are gone.
void AssetsManager::install(size_t archiveIndex) {
  // Archives first, one after the other; then every file moves into place in one job.
  for (size_t i = archiveIndex; i < fetchList_.size(); ++i) {
    const std::string key = fetchList_[i];
    const AssetEntry& e = remote_->assets().at(key);
    if (!e.compressed) continue;
    const std::string archive = tempFileOf(temp_, key);
    if (!isRegularFile(archive)) continue;  // unpacked by an earlier run that was cut short
    auto gen = generation_;
    emit(EventAssetsManager::kUnpackStarted, key);
    if (gen != generation_) return;
    auto w = weak_from_this();
    const std::string temp = temp_;
    const AssetMap contents = e.contents;
    work_->post<UnpackResult>(
        [archive, temp, contents] {
          UnpackResult r = unpackArchive(archive, temp, contents);
          // The archive goes whether or not it unpacked, so after a failure it has to be fetched
          // again. That is why the callback moves its key from done_ to failed_.
          removePath(archive);
          return r;
        },
        [w, gen, key, i](UnpackResult r) {
          auto self = w.lock();
          if (!self || self->generation_ != gen) return;
          if (!r.ok) {
            assetsLog("AssetsManager: cannot unpack " + key + ": " + r.error);
            self->done_.erase(key);
            self->failed_.insert(key);
            // Back to the download stage, still busy for listeners of the event below;
            // finishRound() then finds the key in failed_ and ends the round as failed.
            self->step_ = Step::kDownloading;
            self->emit(EventAssetsManager::kUnpackFailed, key, r.error);
            if (self->generation_ == gen) self->finishRound();
            return;
          }
          self->emit(EventAssetsManager::kUnpackSucceeded, key);
          if (self->generation_ == gen) self->install(i + 1);
        });
    return;
  }
  moveIntoPlace();
}

std::string AssetsManager::journalPath() const {
  std::string folder = journalFolder_;
  if (folder.empty()) {
    // For "/data/mod/" the default folder is "/data/install-journal/". A storage path with no
    // other slash gives rfind() + 1 == 0, hence a relative "install-journal/". The next run looks
    // for the journal at this same path, so the folder setting must not differ between runs.
    const std::string s = storage_.substr(0, storage_.size() - 1);
    folder = s.substr(0, s.rfind('/') + 1) + "install-journal/";
  }
  return journalPathFor(folder, storage_);
}

void AssetsManager::moveIntoPlace() {
  InstallPlan plan;
  plan.storage = storage_;
  plan.temp = temp_;
  for (const auto& key : fetchList_) {
    const AssetEntry& e = remote_->assets().at(key);
    // For an archive the files it contained are placed, not the archive, which was deleted after
    // unpacking.
    if (e.compressed) {
      for (const auto& [k, inner] : e.contents) plan.place.push_back(*storedPathOf(k));
    } else {
      plan.place.push_back(*storedPathOf(key));
    }
  }
  plan.remove = obsolete_;
  auto w = weak_from_this();
  auto gen = generation_;
  // Serves both a refusal by the hook and an error from the worker. It leaves failed_ empty, by
  // which downloadFailedAssets() knows that only the install has to be repeated.
  auto failInstall = [w, gen](const std::string& error) {
    auto self = w.lock();
    if (!self || self->generation_ != gen) return;
    assetsLog("AssetsManager: " + error);
    self->installFailed_ = true;
    self->step_ = Step::kFailed;
    self->emit(EventAssetsManager::kUpdateFailed, {}, error);
  };
  if (beforeInstall_ && !beforeInstall_()) {
    failInstall("cannot record that " + storage_ + " is about to change");
    return;
  }
  const std::string journal = journalPath();
  struct Outcome {
    std::string recovered, error;
    std::optional<Manifest> installed;
  };
  auto remote = remote_;
  work_->post<Outcome>(
      [plan, journal, remote]() mutable {
        Outcome o;
        // The manifest text is produced on the worker, hence the mutable lambda. The same text is
        // parsed again after a successful install, so local_ matches what was put in the folder.
        plan.manifestText = remote->storedText();
        o.error = installPlan(plan, journal, &o.recovered);
        if (o.error.empty()) o.installed = Manifest::parse(plan.manifestText);
        return o;
      },
      [w, gen, failInstall](Outcome o) {
        auto self = w.lock();
        if (!self || self->generation_ != gen) return;
        if (!o.recovered.empty()) assetsLog("AssetsManager: " + o.recovered);
        const std::string& error = o.error;
        if (!error.empty()) {
          failInstall(error);
          return;
        }
        self->local_ = std::move(o.installed);
        self->step_ = Step::kIdle;
        assetsLog("AssetsManager: update finished, " + self->storage_ + " at version " +
                  self->remote_->version());
        self->emit(EventAssetsManager::kUpdateFinished);
      });
}

// Continues the failed round under the same generation_ and keeps done_, so finished assets are
// not fetched again.
void AssetsManager::downloadFailedAssets() {
  if (step_ != Step::kFailed) {
    assetsLog("AssetsManager: no failed assets to download again");
    return;
  }
  if (failed_.empty()) {
    // Everything was downloaded; what failed was the step that puts it in place.
    installFailed_ = false;
    step_ = Step::kInstalling;
    install(0);
    return;
  }
  for (const auto& key : failed_) pending_.push_back(key);
  failed_.clear();
  step_ = Step::kDownloading;
  pump();
}

// Lists the whole fetch list, including assets already done, and gives "[]" before any remote
// manifest has been accepted.
std::string AssetsManager::getDownloadUnits() const {
  nlohmann::json units = nlohmann::json::array();
  if (remote_) {
    for (const auto& key : fetchList_) {
      const AssetEntry& e = remote_->assets().at(key);
      units.push_back({{"id", key},
                       {"url", assetUrl(key)},
                       {"path", tempFileOf(temp_, key)},
                       {"size", e.size}});
    }
  }
  return units.dump();
}

}  // namespace lk::assets
