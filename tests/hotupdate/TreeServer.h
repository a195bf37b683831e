#pragma once
// A hot-update web server for the tests: serves a folder (a tree made by the pack tool) and
// plays the faults a real server or network shows.
//
// `InProcessTreeServer` answers through the asset manager's fetcher interface, one frame
// after the request, as an HTTP client would; a hanging request fails at its time-out on the
// virtual clock.
#include <deque>
#include <map>
#include <memory>
#include <string>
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
  // Faults by path suffix below the base URL ("hall/project.manifest").
  void setFault(const std::string& suffix, Fault f) { faults_[suffix] = f; }
  void clearFaults() { faults_.clear(); }
  // Paths requested so far, below the base URL, in order.
  const std::vector<std::string>& requested() const { return requested_; }
  int countRequests(const std::string& prefix) const {
    int n = 0;
    for (const auto& p : requested_)
      if (p.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  void clearRequests() { requested_.clear(); }

 protected:
  // The fault for `path`, counting it down.
  Fault takeFault(const std::string& path) {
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
  std::map<std::string, Fault> faults_;
  std::vector<std::string> requested_;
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
    requested_.push_back(path);
    Pending p{++next_, std::move(done), {}, false, 0};
    Fault f = takeFault(path);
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
  size_t inFlight() const { return pending_.size(); }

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
