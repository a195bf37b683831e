#include "devserver/lib/DevServer.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/JsonDecode.h"

namespace lk::devserver {

namespace fs = std::filesystem;

// The match is exact and case-sensitive, so "OK" gives nothing; fromJson() turns that into an
// error.
std::optional<NavMode> navModeFromName(const std::string& name) {
  static const std::map<std::string, NavMode> names = {{"ok", NavMode::Ok},
                                                       {"fail", NavMode::Fail},
                                                       {"garbage", NavMode::Garbage},
                                                       {"invalid", NavMode::Invalid},
                                                       {"hang", NavMode::Hang}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<int> portFromText(const std::string& text) {
  // Digits only: no sign, no space, no hexadecimal or exponent, nothing after the number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
  return port;
}

std::optional<int> portFromJson(const nlohmann::json& value) {
  // A number with a fraction (18700.5) or a text ("18700") is not taken as a port either.
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > 65535) return std::nullopt;
    return static_cast<int>(n);
  }
  const auto n = value.get<int64_t>();
  if (n < 0 || n > 65535) return std::nullopt;
  return static_cast<int>(n);
}

namespace {
// An empty path stays empty because emptiness switches the feature off later: no statistics file,
// no static mount. Otherwise "../files" under "/srv/dev" becomes "/srv/files", by text alone,
// without touching the disk.
std::string resolve(const std::string& baseDir, const std::string& p) {
  if (p.empty() || fs::path(p).is_absolute()) return p;
  return (fs::path(baseDir) / p).lexically_normal().string();
}
}  // namespace

std::optional<DevServerConfig> DevServerConfig::fromJson(const nlohmann::json& doc,
                                                         const std::string& baseDir,
                                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<DevServerConfig> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!doc.is_object()) return fail("the configuration is not a JSON object");
  DevServerConfig c;
  try {
    c.host = doc.value("host", c.host);
    if (auto p = doc.find("port"); p != doc.end()) {
      auto port = portFromJson(*p);
      if (!port)
        return fail("\"port\" is " + p->dump() +
                    ", not a port (a whole number from 1 to 65535, or 0 for a free one)");
      c.port = *port;
    }
    if (auto nav = doc.find("navigation"); nav != doc.end()) {
      if (!nav->is_object()) return fail("\"navigation\" is not an object");
      c.navPrefix = nav->value("prefix", c.navPrefix);
      if (c.navPrefix.empty() || c.navPrefix.front() != '/') c.navPrefix = "/" + c.navPrefix;
      if (c.navPrefix.back() != '/') c.navPrefix += "/";
      if (auto m = nav->find("mode"); m != nav->end()) {
        auto mode = navModeFromName(m->get<std::string>());
        if (!mode) return fail("unknown navigation mode \"" + m->get<std::string>() + "\"");
        c.navMode = *mode;
      }
      c.navStatus = nav->value("status", c.navStatus);
      c.navFailFirst = nav->value("fail_first", c.navFailFirst);
      c.navDelayMs = nav->value("delay_ms", c.navDelayMs);
      if (auto mirrors = nav->find("mirrors"); mirrors != nav->end()) {
        if (!mirrors->is_array()) return fail("\"navigation.mirrors\" is not a list");
        for (const auto& m : *mirrors) {
          NavMirror mirror;
          mirror.prefix = m.value("prefix", std::string());
          if (mirror.prefix.empty() || mirror.prefix.front() != '/') mirror.prefix = "/" + mirror.prefix;
          if (mirror.prefix.back() != '/') mirror.prefix += "/";
          if (mirror.prefix == "/" || mirror.prefix == c.navPrefix)
            return fail("a navigation mirror needs a prefix of its own");
          mirror.delayMs = m.value("delay_ms", 0);
          if (auto mode = m.find("mode"); mode != m.end()) {
            mirror.mode = navModeFromName(mode->get<std::string>());
            if (!mirror.mode) return fail("unknown navigation mode \"" + mode->get<std::string>() + "\"");
          }
          c.navMirrors.push_back(std::move(mirror));
        }
      }
      if (auto pk = nav->find("packages"); pk != nav->end()) {
        if (!pk->is_object()) return fail("\"navigation.packages\" is not an object");
        for (auto& [name, reply] : pk->items()) c.navigation[name] = reply;
      }
    }
    if (auto st = doc.find("statistics"); st != doc.end())
      c.statisticsFile = resolve(baseDir, st->value("file", std::string()));
    if (auto sf = doc.find("static"); sf != doc.end()) {
      c.staticRoot = resolve(baseDir, sf->value("root", std::string()));
      c.staticPrefix = sf->value("prefix", c.staticPrefix);
      c.staticDelayMs = sf->value("delay_ms", c.staticDelayMs);
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("bad configuration: ") + e.what());
  }
  return c;
}

DevServer::DevServer(DevServerConfig config)
    : config_(std::move(config)), server_(std::make_unique<httplib::Server>()) {}

// A std::thread that is destroyed while still joinable ends the program, so the thread is joined
// here if the owner has not called stop().
DevServer::~DevServer() { stop(); }

// Meaningful only after start() has succeeded; until then port_ is 0.
std::string DevServer::baseUrl() const {
  return "http://" + config_.host + ":" + std::to_string(port_);
}

// Requests that have already picked their mode are unaffected: a hanging one stays blocked until
// stop(), even if the mode is set to Ok.
void DevServer::setNavMode(NavMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.navMode = mode;
}

// Replaces what is left of the count; it does not add to it.
void DevServer::setNavFailFirst(int n) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.navFailFirst = n;
}

void DevServer::setNavigation(const std::string& package, nlohmann::json reply) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.navigation[package] = std::move(reply);
}

void DevServer::setStaticDelay(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  config_.staticDelayMs = ms;
}

// Requests are counted on arrival, before any delay, so hanging ones are included.
int DevServer::navRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return navRequests_;
}

// The prefix must be spelled as it was normalised, with both slashes, e.g. "/nav/". One that has
// had no request gives 0.
int DevServer::navRequests(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = navRequestsByPrefix_.find(prefix);
  return it == navRequestsByPrefix_.end() ? 0 : it->second;
}

// Counts by path prefix before the file is looked up, so requests for absent files count as well.
int DevServer::staticRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return staticRequests_;
}

std::vector<nlohmann::json> DevServer::statistics() const {
  std::lock_guard<std::mutex> lock(mu_);
  return statistics_;
}

void DevServer::route() {
  auto& svr = *server_;

  // Navigation: the package name is the rest of the path, under the main prefix and under
  // each mirror's.
  svr.Get(config_.navPrefix + "(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Copied in a scope of its own because answerNavigation() locks mu_ again, and std::mutex is
    // not recursive.
    int delayMs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      delayMs = config_.navDelayMs;
    }
    answerNavigation(config_.navPrefix, req.matches[1], delayMs, std::nullopt, res);
  });
  // The handler captures the mirror by value, so its delay and mode stay fixed once the routes are
  // registered.
  for (const auto& mirror : config_.navMirrors) {
    svr.Get(mirror.prefix + "(.*)",
            [this, mirror](const httplib::Request& req, httplib::Response& res) {
              answerNavigation(mirror.prefix, req.matches[1], mirror.delayMs, mirror.mode, res);
            });
  }

  // Statistics: the body is "d=" followed by the record's JSON, not URL-encoded. It is read
  // raw (a content reader), so a large report is not refused as an oversized form.
  svr.Post("/api/statistical/app", [this](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
    std::string body;
    // Returning false ends the read once more than 64 MiB has been collected.
    reader([&](const char* data, size_t len) {
      body.append(data, len);
      return body.size() <= 64u * 1024 * 1024;
    });
    nlohmann::json record;
    std::string_view text = body;
    // Only the view moves past "d="; body stays whole, so an undecodable record is kept exactly as
    // it was received.
    if (text.substr(0, 2) == "d=") text.remove_prefix(2);
    record = lk::parseJsonText(text).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
    // Text that does not parse is still recorded, under the key "undecoded", and the sender gets
    // the same answer.
    if (record.is_discarded()) record = nlohmann::json{{"undecoded", std::string(body)}};
    {
      // The lock covers the file as well, so lines from simultaneous posts cannot mix. The stream
      // closes at the end of each record, which flushes the line.
      std::lock_guard<std::mutex> lock(mu_);
      statistics_.push_back(record);
      if (!config_.statisticsFile.empty()) {
        std::ofstream out(config_.statisticsFile, std::ios::app);
        out << record.dump() << "\n";
      }
    }
    res.set_content(R"({"code":0})", "application/json");
  });

  if (!config_.staticRoot.empty()) {
    // cpp-httplib refuses paths that climb out of the mount point. The trees of the pack
    // tool are served as they lie: asset names carry their digest, nothing is rewritten.
    svr.set_mount_point(config_.staticPrefix, config_.staticRoot);
    // Runs ahead of routing for every request. It only counts and delays; returning Unhandled lets
    // the normal lookup produce the answer.
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      if (req.path.rfind(config_.staticPrefix, 0) == 0) {
        std::unique_lock<std::mutex> lock(mu_);
        ++staticRequests_;
        if (config_.staticDelayMs > 0)
          stopping_.wait_for(lock, std::chrono::milliseconds(config_.staticDelayMs),
                             [this] { return stopped_; });
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
}

// Decides everything under the lock, waits if asked to, then writes the response from local copies
// with the lock released.
void DevServer::answerNavigation(const std::string& prefix, const std::string& package,
                                 int delayMs, std::optional<NavMode> modeOverride,
                                 httplib::Response& res) {
  NavMode mode;
  int status;
  std::optional<nlohmann::json> reply;
  {
    std::unique_lock<std::mutex> lock(mu_);
    ++navRequests_;
    ++navRequestsByPrefix_[prefix];
    mode = modeOverride.value_or(config_.navMode);
    // The countdown is shared by all prefixes and beats a mirror's own mode. With 2 set, the first
    // two requests fail wherever they arrive, and the third follows its usual mode.
    if (config_.navFailFirst > 0) {
      --config_.navFailFirst;
      mode = NavMode::Fail;
    }
    status = config_.navStatus;
    // The reply is copied before the wait, so setNavigation() during a delay affects later
    // requests only.
    if (auto it = config_.navigation.find(package); it != config_.navigation.end())
      reply = it->second;
    // The waits let the lock go, so other URLs answer meanwhile.
    if (delayMs > 0)
      stopping_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopped_; });
    // The predicate guards against spurious wakeups and returns at once if the server has already
    // stopped.
    if (mode == NavMode::Hang) stopping_.wait(lock, [this] { return stopped_; });
  }
  switch (mode) {
    case NavMode::Ok:
      if (!reply) {
        res.status = 404;
        res.set_content("no navigation for this package", "text/plain");
      } else {
        res.set_content(reply->dump(), "application/json");
      }
      break;
    case NavMode::Fail:
      res.status = status;
      res.set_content("navigation refused", "text/plain");
      break;
    case NavMode::Garbage:
      res.set_content("<html>this is not the navigation service</html>", "text/html");
      break;
    case NavMode::Invalid:
      res.set_content(R"({"login_ip":"127.0.0.1","port":9000})", "application/json");
      break;
    case NavMode::Hang:
      res.status = 503;  // only reached when the server stops
      break;
  }
}

// Routes come first, so no request can arrive before its handler exists. On failure no thread has
// been started.
bool DevServer::start() {
  route();
  // Small answers go out at once instead of waiting for the client's delayed ACK.
  server_->set_tcp_nodelay(true);
  if (config_.port == 0) {
    port_ = server_->bind_to_any_port(config_.host);
    if (port_ <= 0) return false;
  } else {
    if (!server_->bind_to_port(config_.host, config_.port)) return false;
    port_ = config_.port;
  }
  // Binding has already happened on the caller's thread, so port_ is settled and a bind failure
  // could be reported before this point.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

// Only the first call does the work; later ones, including the destructor's, return at the flag.
void DevServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Sleeping handlers must be woken before the join, since the accept loop waits for its workers
  // to finish. mu_ is released by now because they need it to wake.
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace lk::devserver
