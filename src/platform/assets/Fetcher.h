#pragma once
// How the asset manager fetches a URL: one GET with a time-out, one completion on the frame
// thread. The HTTP client stands behind it in the app; the interface keeps the asset
// manager's state machine apart from the transport.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lk::assets {

struct FetchResult {
  bool ok = false;  // a complete answer with status 200
  int status = 0;   // HTTP status, 0 when no answer came
  std::string body;
  std::string error;  // why it failed, for the log
};

class Fetcher {
 public:
  using Id = uint64_t;
  using Done = std::function<void(FetchResult)>;
  virtual ~Fetcher() = default;
  // Starts a GET; `done` comes exactly once, on the frame thread, unless cancelled first.
  virtual Id get(const std::string& url, double timeoutSecs, Done done) = 0;
  // Drops a request; its `done` never comes.
  virtual void cancel(Id id) = 0;
};

// The fetcher on the app's HTTP client, or the one a test installed.
std::shared_ptr<Fetcher> httpFetcher();
// Tests that script the transport install their own fetcher; nullptr restores the HTTP one.
void setFetcherForTesting(std::shared_ptr<Fetcher> fetcher);

}  // namespace lk::assets
