#pragma once
// `NavigationUrl`: one refresh of the navigation configuration over the main and the backup
// navigation URLs, the best first.
//
// Each full URL (base URL, "/" when it lacks one, then the package name) has a priority,
// smaller first: the main URL 0, the backup at list position k (from 1) 60000 + k, unless the
// user defaults hold a stored priority above 0 for it under the MD5 of the full URL (32
// lowercase hexadecimal digits) followed by "_priority". After a valid reply that key holds
// the reply's time in milliseconds, after a failure the priority used plus 1000, so the next
// start asks the URL that answered fastest first.
//
// `fetch` starts a cycle: the k-th URL is asked (k - 1) x 2 s after the start, each with a
// time-out of 4 s. The first valid reply (ready state 4, status 200 to 206, a JSON object
// with `login_ip`, `port`, `login_download_url` and `default_language`) wins: the callback
// gets it, and the cycle ends, so pending requests never start and outstanding ones are
// aborted. When every URL has failed, or there is none, the callback gets nothing. Each cycle
// has a number (`requestUUID`); a reply of an older cycle is dropped without any effect.
//
// Lifetime: the timers and requests of a cycle belong to the object; destroying it ends the
// cycle without calling the callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Scheduler.h"
#include "platform/http/HttpRequest.h"
#include "runtime/Json.h"
#include "runtime/Task.h"

namespace lk {

class NavigationUrl : public std::enable_shared_from_this<NavigationUrl> {
 public:
  static constexpr int64_t kBackupPriority = 60000;
  static constexpr int64_t kFailurePenalty = 1000;
  static constexpr double kStaggerSecs = 2;
  static constexpr double kTimeoutSecs = 4;

  struct Entry {
    std::string url;
    int64_t priority = 0;
  };
  using Callback = std::function<void(const std::optional<Json>& config)>;

  // `backupNavUrls`: a JSON array; positions that are not texts are skipped and keep their
  // number. Anything else counts as no backups.
  static std::shared_ptr<NavigationUrl> create(const std::string& navUrl, const Json& backupNavUrls,
                                               const std::string& packageName);
  ~NavigationUrl();
  NavigationUrl(const NavigationUrl&) = delete;
  NavigationUrl& operator=(const NavigationUrl&) = delete;

  void fetch(Callback callback);
  void cancelAll();

  // The user-defaults key of a full URL's stored priority.
  static std::string priorityKey(const std::string& fullUrl);

  std::vector<Entry> urls;
  int64_t requestUUID = 0;

 private:
  NavigationUrl() = default;
  void start(size_t index, int64_t cycle);
  void onReply(size_t index, int64_t cycle, int64_t startedMs, const HttpResponse& r);
  void dropTimers();

  Callback callback_;
  size_t finished_ = 0;
  std::vector<engine::Scheduler::EntryId> timers_;
  std::vector<HttpRequestRef> requests_;
};

// The refresh before the launcher package update, inside the caller's task: a NavigationUrl
// over `BuildConfig.DomainUrl` and `BuildConfig.BackupNavUrls`; a new configuration is stored
// as "download/apk.cfg" (re-encoded, through a temporary file); without one, or when it cannot
// be stored (the stored file is then deleted), the stored configuration read before is used.
// Nothing when there is neither.
Task<std::optional<Json>> GetNavConfig();

}  // namespace lk
