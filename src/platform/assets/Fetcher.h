#pragma once
// How the asset manager fetches a URL: one GET with a time-out, one completion on the frame
// thread. The HTTP client stands behind it in the app; the interface keeps the asset
// manager's state machine apart from the transport.
#include <cstddef>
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
  // getToFile only: the body was written to the file as it arrived (`body` is empty), with
  // its MD5 (32 lowercase hexadecimal digits) and length.
  bool stored = false;
  std::string md5{};
  int64_t bytes = 0;
};

// getToFile holds a body in memory up to this size; past it, the body streams to its file.
inline constexpr size_t kFetchHoldBytes = 256 * 1024;
// A streamed transfer waits while this much of it waits for the disk, so a slow disk holds
// the network back instead of filling the memory.
inline constexpr int64_t kFetchMaxPendingBytes = 16 << 20;

// Where getToFile puts a body, and how much it may hold.
struct FileFetch {
  std::string path;
  int64_t maxBytes = 0;
  // Bytes received so far, on the frame thread, as they arrive.
  std::function<void(int64_t bytes)> onBytes{};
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
  // A GET whose body may be large: a body longer than `to.maxBytes` fails the request. A
  // body that outgrows what is sensible to hold is streamed to `to.path` off the frame thread
  // with its digest computed on the way (`stored` set); a small one comes in `body` as from
  // `get`. This default holds every body (for transports that tests script).
  virtual Id getToFile(const std::string& url, double timeoutSecs, FileFetch to, Done done);
};

// The fetcher on the app's HTTP client, or the one a test installed.
std::shared_ptr<Fetcher> httpFetcher();
// Tests that script the transport install their own fetcher; nullptr restores the HTTP one.
void setFetcherForTesting(std::shared_ptr<Fetcher> fetcher);

}  // namespace lk::assets
