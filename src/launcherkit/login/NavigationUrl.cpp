/*
 * Asks a ranked list of URLs for the navigation configuration and records how each did, for the
 * next ranking. `create` ranks them, `fetch` sets one-shot timers, a timer calls `start`, and
 * `onReply` either wins the cycle or counts a failure. `requestUUID` ties these asynchronous steps
 * together: timers and replies carry the number of their cycle and leave the object's state alone
 * once it has moved on. They hold the object weakly, so the caller must keep its pointer until the
 * callback has come. `GetNavConfig` does so by polling, then chooses between the new and the
 * stored configuration.
 */
#include "launcherkit/login/NavigationUrl.h"

#include <algorithm>
#include <map>

#include "bootstrap/ApkCfg.h"
#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/package_name.h"
#include "bootstrap/utils_files.h"
#include "launcherkit/base/g_funcs.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/fs/Md5.h"
#include "platform/http/HttpClient.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Log.h"

namespace lk {

namespace {

// The result also identifies the URL for duplicates and for the stored priority, so the slash must
// be settled here: "host/nav" and "host/nav/" with package "p" both become "host/nav/p".
std::string fullUrl(std::string base, const std::string& package) {
  if (base.empty() || base.back() != '/') base += '/';
  return base + package;
}

bool httpSucceeded(const HttpResponse& r) {
  return r.readyState == 4 && r.status >= 200 && r.status <= 206;
}

void storePriority(const std::string& url, int64_t value) {
  userDefaults().setIntegerForKey(NavigationUrl::priorityKey(url), value);
}

}  // namespace

std::string NavigationUrl::priorityKey(const std::string& url) { return md5Hex(url) + "_priority"; }

std::shared_ptr<NavigationUrl> NavigationUrl::create(const std::string& navUrl,
                                                     const Json& backupNavUrls,
                                                     const std::string& packageName) {
  std::shared_ptr<NavigationUrl> self(new NavigationUrl());
  // A URL given again takes the priority of its later occurrence; it is asked once.
  std::vector<std::string> order;
  std::map<std::string, int64_t> priority;
  auto add = [&](const std::string& url, int64_t p) {
    if (!priority.count(url)) order.push_back(url);
    priority[url] = p;
  };
  if (!navUrl.empty()) add(fullUrl(navUrl, packageName), 0);
  if (backupNavUrls.is_array()) {
    int64_t k = 0;
    for (const auto& v : backupNavUrls) {
      // Counted before the type check: in ["a", 5, "b"] the texts get 60001 and 60003.
      ++k;
      if (v.is_string()) add(fullUrl(v.get<std::string>(), packageName), kBackupPriority + k);
    }
  }
  for (const auto& url : order) {
    // -1 stands for no record, and only values above 0 replace the default. A backup that last
    // answered in 350 ms enters as 350 instead of 60001, still behind a main URL without a record,
    // which stays at 0.
    int64_t stored = userDefaults().getIntegerForKey(priorityKey(url), -1);
    self->urls.push_back({url, stored > 0 ? stored : priority[url]});
  }
  // Equal priorities keep the order they were given in.
  std::stable_sort(self->urls.begin(), self->urls.end(),
                   [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
  return self;
}

NavigationUrl::~NavigationUrl() { cancelAll(); }

void NavigationUrl::dropTimers() {
  auto& scheduler = host().director.getScheduler();
  for (auto id : timers_) scheduler.unschedule(id);
  timers_.clear();
}

void NavigationUrl::cancelAll() {
  // Advanced before the aborts, so a reply that an abort might still deliver already belongs to an
  // ended cycle.
  ++requestUUID;
  dropTimers();
  for (auto& r : requests_) r->abort();
  requests_.clear();
}

// A call during a running cycle replaces the callback and drops the waiting timers. Requests
// already sent keep running, but their replies carry the old number and are ignored, so the
// earlier callback is not called.
void NavigationUrl::fetch(Callback callback) {
  callback_ = std::move(callback);
  finished_ = 0;
  const int64_t cycle = ++requestUUID;
  dropTimers();
  std::weak_ptr<NavigationUrl> weak = weak_from_this();
  auto& scheduler = host().director.getScheduler();
  // Every timer is one-shot: it removes itself when it fires.
  auto once = [&scheduler](double delay, std::function<void()> fn) {
    // The id is known only after `schedule` returns, yet the timer's function needs it to remove
    // itself, hence the shared cell.
    auto id = std::make_shared<engine::Scheduler::EntryId>(0);
    *id = scheduler.schedule(
        [&scheduler, id, fn](double) {
          scheduler.unschedule(*id);
          fn();
        },
        delay);
    return *id;
  };
  // Even with nothing to ask, the answer comes from a timer and not from inside `fetch`, so
  // callers see one order of events.
  if (urls.empty()) {
    timers_.push_back(once(0, [weak, cycle] {
      auto self = weak.lock();
      if (!self || self->requestUUID != cycle) return;
      if (auto cb = self->callback_) cb(std::nullopt);
    }));
    return;
  }
  // Three URLs start at 0, 2 and 4 s. The delays are fixed: a quick failure of the first does not
  // bring the second forward.
  for (size_t k = 0; k < urls.size(); ++k) {
    timers_.push_back(once(static_cast<double>(k) * kStaggerSecs, [weak, k, cycle] {
      auto self = weak.lock();
      if (self && self->requestUUID == cycle) self->start(k, cycle);
    }));
  }
}

void NavigationUrl::start(size_t index, int64_t cycle) {
  const std::string url = urls[index].url;
  // Taken per request, so the stagger is not part of the measured time: a URL asked at 2 s that
  // answers at 2.3 s is stored as 300.
  const int64_t startedMs = NowSteadyEpochMS();
  print("http read:", url);
  HttpRequestSpec request;
  request.method = "GET";
  request.url = url;
  request.timeoutSecs = kTimeoutSecs;
  request.responseType = HttpResponseType::Json;
  std::weak_ptr<NavigationUrl> weak = weak_from_this();
  requests_.push_back(httpClient().send(
      std::move(request), [weak, index, cycle, startedMs](const HttpResponse& r) {
        if (auto self = weak.lock()) self->onReply(index, cycle, startedMs, r);
      }));
}

void NavigationUrl::onReply(size_t index, int64_t cycle, int64_t startedMs,
                            const HttpResponse& r) {
  print("readyState:", r.readyState, " status:", r.status);
  // Replies are outside text: logged bounded, control bytes escaped.
  if (!httpSucceeded(r)) print("response:", loggableText(r.body));
  if (cycle != requestUUID) return;  // a reply of an ended cycle changes nothing
  const Entry entry = urls[index];
  std::optional<Json> doc;
  if (httpSucceeded(r)) doc = decodeJson(r.body);
  if (doc && ApkCfg::isValidReply(*doc)) {
    const int64_t elapsed = NowSteadyEpochMS() - startedMs;
    print("导航信息获取成功", entry.url, " ", elapsed);
    storePriority(entry.url, elapsed);
    ++finished_;
    // Copied because the callback may call `fetch` again, which would overwrite `callback_` while
    // it runs.
    Callback cb = callback_;
    cancelAll();  // before the callback, which may end this object
    if (cb) cb(std::move(doc));
    return;
  }
  if (httpSucceeded(r)) print("导航json解析失败", entry.url, " ", loggableText(r.body));
  // A main URL failing at 0 is stored as 1000, still ahead of a backup without a record at 60001.
  // `urls` itself keeps the old value, so the new ranking takes effect with the next `create`.
  storePriority(entry.url, entry.priority + kFailurePenalty);
  // URLs whose timer has not fired yet are not counted, so early failures cannot end the cycle
  // before the last URL was asked.
  if (++finished_ == urls.size()) {
    Callback cb = callback_;
    if (cb) cb(std::nullopt);
  }
}

Task<std::optional<Json>> GetNavConfig() {
  auto config = buildConfig();
  std::string domain;
  Json backups = Json::array();
  if (config && config->is_object()) {
    if (auto it = config->find("DomainUrl"); it != config->end() && it->is_string())
      domain = it->get<std::string>();
    // Taken over whatever its type; `create` ignores anything that is not an array.
    if (auto it = config->find("BackupNavUrls"); it != config->end()) backups = *it;
  }
  auto nav = NavigationUrl::create(domain, backups, GetPackageName().value_or(""));
  struct Result {
    bool done = false;
    std::optional<Json> config;
  };
  // Shared with the callback, which writes the outcome while this coroutine is suspended.
  auto result = std::make_shared<Result>();
  nav->fetch([result](const std::optional<Json>& cfg) {
    result->done = true;
    result->config = cfg;
    print(" ** GetNavConfig() ** ", cfg ? loggableText(encodeJson(*cfg)) : std::string("nil"));
  });
  while (!result->done) {
    co_await yield();
    co_await SleepSecs(0.1);
  }
  nav.reset();

  ApkCfg apk;
  // Read before the write below: a failed write deletes the file, and this copy is then the only
  // one left to return.
  std::optional<Json> stored = apk.get_local_cfg();
  if (!result->config) {
    print("获取导航服信息失败，使用上一次的配置");
    co_return stored;
  }
  if (!utils::write_file(apk.local_cfg_name, encodeJson(*result->config))) {
    // No stored file is better than a stale one beside a half-written one: the next start
    // fetches again through the shell.
    apk.clear();
    print("写入新的导航服信息失败，清除导航数据，并使用上一次的配置");
    co_return stored;
  }
  co_return result->config;
}

}  // namespace lk
