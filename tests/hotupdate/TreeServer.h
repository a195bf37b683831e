#pragma once
// A hot-update web server for the tests: serves a folder (a tree made by the pack tool) and
// plays the faults a real server or network shows.
//
// `LoopbackTreeServer` is a real HTTP server on 127.0.0.1 (cpp-httplib, threads of its
// own), reached through the app's HTTP client. `InProcessTreeServer` answers through the
// asset manager's fetcher interface, one frame after the request, as an HTTP client would;
// a hanging request fails at its time-out on the virtual clock. The same tests run on both.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Fetcher.h"

namespace lk::test {

struct Fault {
  enum Kind { kNone, kStatus, kHang, kDrop, kCorrupt } kind = kNone;
  int status = 0;  // for kStatus
  int times = -1;  // how many requests it hits; -1: all
};

class TreeServer {
 public:
  virtual ~TreeServer() = default;
  virtual std::string baseUrl() const = 0;
  // Requests that hang right now.
  virtual size_t hanging() const = 0;
  // Faults by path suffix below the base URL ("hall/project.manifest").
  void setFault(const std::string& suffix, Fault f) {
    std::lock_guard lock(mu_);
    faults_[suffix] = f;
  }
  void clearFaults() {
    std::lock_guard lock(mu_);
    faults_.clear();
  }
  // How many requests below the base URL began with `prefix`.
  int countRequests(const std::string& prefix) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& p : requested_)
      if (p.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  void clearRequests() {
    std::lock_guard lock(mu_);
    requested_.clear();
  }

 protected:
  // Records the request of `path` and gives its fault, counting it down.
  Fault arrive(const std::string& path) {
    std::lock_guard lock(mu_);
    requested_.push_back(path);
    for (auto& [suffix, f] : faults_) {
      if (f.times == 0) continue;
      if (path.size() >= suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        if (f.times > 0) --f.times;
        return f;
      }
    }
    return {};
  }
  mutable std::mutex mu_;
  std::map<std::string, Fault> faults_;
  std::vector<std::string> requested_;
};

class LoopbackTreeServer final : public TreeServer {
 public:
  explicit LoopbackTreeServer(std::string root) : root_(assets::withSlash(std::move(root))) {
    server_.Get(R"(/(.*))", [this](const httplib::Request& in, httplib::Response& out) {
      handle(in.path.substr(1), out);
    });
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackTreeServer() override {
    {
      std::lock_guard lock(hangMu_);
      stopping_ = true;
    }
    hangCv_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string baseUrl() const override { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  size_t hanging() const override {
    std::lock_guard lock(hangMu_);
    return hanging_;
  }

 private:
  void handle(const std::string& path, httplib::Response& out) {
    Fault f = arrive(path);
    if (f.kind == Fault::kHang) {
      std::unique_lock lock(hangMu_);
      ++hanging_;
      hangCv_.wait(lock, [this] { return stopping_; });
      --hanging_;
      out.status = 503;
      return;
    }
    if (f.kind == Fault::kStatus) {
      out.status = f.status;
      out.set_content("error page", "text/plain");
      return;
    }
    auto body = assets::readWholeFile(root_ + path);
    if (!body) {
      out.status = 404;
      return;
    }
    if (f.kind == Fault::kCorrupt && !body->empty()) (*body)[body->size() / 2] ^= 0x55;
    if (f.kind == Fault::kDrop) {
      // The headers promise the whole file; half of it comes, then the connection closes.
      auto data = std::make_shared<std::string>(std::move(*body));
      out.set_content_provider(data->size(), "application/octet-stream",
                               [data](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= data->size() / 2) return false;
                                 sink.write(data->data(), data->size() / 2);
                                 return true;
                               });
      return;
    }
    out.set_content(std::move(*body), "application/octet-stream");
  }
  std::string root_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex hangMu_;
  std::condition_variable hangCv_;
  size_t hanging_ = 0;
  bool stopping_ = false;
};

class InProcessTreeServer final : public TreeServer, public assets::Fetcher {
 public:
  explicit InProcessTreeServer(std::string root) : root_(assets::withSlash(std::move(root))) {
    source_ = host().loop.addCompletionSource("tree-server", [this] { deliver(); });
  }
  ~InProcessTreeServer() override { host().loop.removeCompletionSource(source_); }
  std::string baseUrl() const override { return "http://tree.invalid/"; }

  Id get(const std::string& url, double timeoutSecs, Done done) override {
    const std::string path = url.substr(baseUrl().size());
    Pending p{++next_, std::move(done), {}, false, 0};
    Fault f = arrive(decode(path));
    auto body = assets::readWholeFile(root_ + decode(path));
    if (f.kind == Fault::kHang) {
      p.hang = true;
      p.deadlineMs = clock().steadyMs() + static_cast<int64_t>(timeoutSecs * 1000);
    } else if (f.kind == Fault::kStatus) {
      p.result = {false, f.status, "error page", {}};
    } else if (!body) {
      p.result = {false, 404, "not found", {}};
    } else if (f.kind == Fault::kDrop) {
      p.result = {false, 200, body->substr(0, body->size() / 2), "connection dropped"};
    } else if (f.kind == Fault::kCorrupt) {
      std::string b = *body;
      if (!b.empty()) b[b.size() / 2] ^= 0x55;
      p.result = {true, 200, b, {}};
    } else {
      p.result = {true, 200, *body, {}};
    }
    pending_.push_back(std::move(p));
    return next_;
  }
  void cancel(Id id) override {
    std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
  }
  size_t hanging() const override {
    size_t n = 0;
    for (const auto& p : pending_) n += p.hang ? 1 : 0;
    return n;
  }

 private:
  struct Pending {
    Id id;
    Done done;
    assets::FetchResult result;
    bool hang;
    int64_t deadlineMs;
  };
  static std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }
  void deliver() {
    std::deque<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (!it->hang || clock().steadyMs() >= it->deadlineMs) {
        if (it->hang) it->result = {false, 0, {}, "timed out"};
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& p : due) p.done(std::move(p.result));
  }
  std::string root_;
  std::deque<Pending> pending_;
  Id next_ = 0;
  HostLoop::SourceId source_ = 0;
};

}  // namespace lk::test
