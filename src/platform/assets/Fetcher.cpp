#include "platform/assets/Fetcher.h"

#include <atomic>
#include <map>

#include "platform/assets/AssetFiles.h"
#include "platform/assets/WorkQueue.h"
#include "platform/fs/Md5.h"

#include "platform/http/HttpClient.h"

namespace lk::assets {

Fetcher::Id Fetcher::getToFile(const std::string& url, double timeoutSecs, FileFetch to,
                               Done done) {
  return get(url, timeoutSecs, [to, done = std::move(done)](FetchResult r) {
    if (r.ok && static_cast<int64_t>(r.body.size()) > to.maxBytes) {
      r.ok = false;
      r.error = "body larger than the " + std::to_string(to.maxBytes) + " bytes listed";
      r.body.clear();
    }
    if (r.ok && to.onBytes) to.onBytes(static_cast<int64_t>(r.body.size()));
    done(std::move(r));
  });
}

namespace {

std::shared_ptr<Fetcher> gOverride;

// A body held in memory up to this size; past it, it is streamed to its file.
constexpr size_t kHoldBytes = 256 * 1024;
// A streamed transfer pauses while this much of it waits for the disk.
constexpr int64_t kMaxPendingBytes = 16 << 20;

// What the worker of one streamed body owns: the file and the digest.
struct StreamSink {
  FileSink file;
  Md5Digest md5;
  bool failed = false;
  std::atomic<int64_t> pending{0};  // bytes posted and not yet written
};

// One streamed body: pieces gather on the frame thread and go to the worker in batches.
struct Stream {
  FileFetch to;
  int64_t received = 0;
  std::string held;  // not yet handed to the worker (all of it, while the body is small)
  bool streaming = false;
  bool tooLarge = false;
  std::shared_ptr<StreamSink> sink = std::make_shared<StreamSink>();
  std::unique_ptr<WorkQueue> work;  // made when the body outgrows kHoldBytes

  void handOver() {
    if (held.empty()) return;
    if (!work) {
      work = std::make_unique<WorkQueue>();
      streaming = true;
      const std::string path = to.path;
      auto s = sink;
      work->postRaw([s, path] { s->failed = !s->file.open(path); }, [] {});
    }
    auto piece = std::make_shared<std::string>(std::move(held));
    held.clear();
    sink->pending += static_cast<int64_t>(piece->size());
    auto s = sink;
    work->postRaw(
        [s, piece] {
          if (!s->failed) {
            s->md5.update(*piece);
            if (!s->file.write(*piece)) s->failed = true;
          }
          s->pending -= static_cast<int64_t>(piece->size());
        },
        [] {});
  }
};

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
  Id getToFile(const std::string& url, double timeoutSecs, FileFetch to, Done done) override {
    const Id id = ++next_;
    auto stream = std::make_shared<Stream>();
    stream->to = std::move(to);
    HttpRequestSpec requestSpec;
    requestSpec.url = url;
    requestSpec.timeoutSecs = timeoutSecs;
    std::weak_ptr<Stream> weak = stream;
    requestSpec.onBody = [weak](std::string_view piece) {
      auto st = weak.lock();
      if (!st) return HttpRequestSpec::Take::kRefuse;
      if (st->received + static_cast<int64_t>(piece.size()) > st->to.maxBytes) {
        st->tooLarge = true;
        return HttpRequestSpec::Take::kRefuse;
      }
      // The disk is behind: the network waits instead of the memory filling up.
      if (st->sink->pending.load() > kMaxPendingBytes) return HttpRequestSpec::Take::kPause;
      st->held.append(piece);
      st->received += static_cast<int64_t>(piece.size());
      if (st->held.size() >= kHoldBytes) st->handOver();
      if (st->to.onBytes) st->to.onBytes(st->received);
      return HttpRequestSpec::Take::kTaken;
    };
    auto req = httpClient().send(
        std::move(requestSpec),
        [this, id, stream, done = std::move(done)](const HttpResponse& r) mutable {
          FetchResult f;
          f.status = static_cast<int>(r.status);
          f.ok = r.status == 200 && r.error.empty();
          f.error = r.timedOut ? "timed out" : r.error;
          if (stream->tooLarge)
            f.error = "body larger than the " + std::to_string(stream->to.maxBytes) +
                      " bytes listed";
          f.bytes = stream->received;
          if (!f.ok || !stream->streaming) {
            if (f.ok) f.body = std::move(stream->held);
            streams_.erase(id);
            requests_.erase(id);
            done(std::move(f));
            return;
          }
          // The rest goes to the worker; the outcome comes once the file is closed.
          stream->handOver();
          auto s = stream->sink;
          auto result = std::make_shared<FetchResult>(std::move(f));
          stream->work->postRaw(
              [s, result] {
                result->md5 = s->md5.finishHex();
                if (s->failed || !s->file.close()) {
                  result->ok = false;
                  result->error =
                      "cannot write the body to its file: " + describeWriteError(s->file.error());
                } else {
                  result->stored = true;
                }
              },
              [this, id, result, done = std::move(done)]() mutable {
                // Keep the stream (and its worker) alive until this returns.
                auto keep = std::move(streams_[id]);
                streams_.erase(id);
                done(std::move(*result));
              });
          requests_.erase(id);
        });
    requests_[id] = req;
    streams_[id] = stream;
    return id;
  }

  void cancel(Id id) override {
    streams_.erase(id);
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    if (auto req = it->second.lock()) req->abort();
    requests_.erase(it);
  }

 private:
  Id next_ = 0;
  std::map<Id, std::weak_ptr<HttpRequest>> requests_;
  std::map<Id, std::shared_ptr<Stream>> streams_;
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
