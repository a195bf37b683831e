#include "platform/assets/Fetcher.h"

#include <map>

#include "platform/http/HttpClient.h"

namespace lk::assets {

namespace {

std::shared_ptr<Fetcher> gOverride;

// GETs through the running host's HTTP client. Certificates are verified as the client
// always does; the asset URLs carry nothing secret, so they may be logged.
class HttpFetcher final : public Fetcher {
 public:
  Id get(const std::string& url, double timeoutSecs, Done done) override {
    const Id id = ++next_;
    HttpRequestSpec requestSpec;
    requestSpec.url = url;
    requestSpec.timeoutSecs = timeoutSecs;
    auto req = httpClient().send(std::move(requestSpec),
                                 [this, id, done = std::move(done)](const HttpResponse& r) {
                                   requests_.erase(id);
                                   FetchResult f;
                                   f.status = static_cast<int>(r.status);
                                   f.ok = r.status == 200 && r.error.empty();
                                   f.body = r.body;
                                   f.error = r.timedOut ? "timed out" : r.error;
                                   done(std::move(f));
                                 });
    requests_[id] = req;
    return id;
  }
  void cancel(Id id) override {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    if (auto req = it->second.lock()) req->abort();
    requests_.erase(it);
  }

 private:
  Id next_ = 0;
  std::map<Id, std::weak_ptr<HttpRequest>> requests_;
};

}  // namespace

void setFetcherForTesting(std::shared_ptr<Fetcher> fetcher) { gOverride = std::move(fetcher); }

std::shared_ptr<Fetcher> httpFetcher() {
  if (gOverride) return gOverride;
  // One for the process: it keeps no state beyond the requests under way, and it reaches
  // the client of whichever host runs now.
  static auto f = std::make_shared<HttpFetcher>();
  return f;
}

}  // namespace lk::assets
