#pragma once
// The dev server's HTTP side: the navigation service, the statistics collector and static
// files (the hot-update trees), on one loopback port, configured by one JSON document.
//
// It serves on its own thread (cpp-httplib's), so a test can drive the launcher's frames on
// the test thread while the server answers. Everything a test may change while it runs
// (the navigation mode, the records) is guarded by one mutex.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Response;
}

namespace lk::devserver {

// How the navigation service answers.
enum class NavMode {
  Ok,       // the configured JSON for the package (404 for an unknown package)
  Fail,     // the configured error status
  Garbage,  // 200 with a body that is not JSON
  Invalid,  // 200 with JSON that lacks the required keys
  Hang,     // never answers (until the server stops)
};

std::optional<NavMode> navModeFromName(const std::string& name);

// The port a configuration or a command line names: a whole number from 0 (a free port) to
// 65535, written in decimal digits only on a command line. Nothing for anything else: the
// socket calls take 16 bits and would cut a larger number silently, so that the server would
// listen on another port than the one it names.
std::optional<int> portFromText(const std::string& text);
std::optional<int> portFromJson(const nlohmann::json& value);

// A further URL of the navigation service (a backup), with a delay and a mode of its own, so
// that a client's staggered requests over several URLs can be watched.
struct NavMirror {
  std::string prefix;             // e.g. "/nav-backup/"
  int delayMs = 0;                // real-time delay before each answer
  std::optional<NavMode> mode{};  // nothing: the main URL's mode
};

struct DevServerConfig {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port; at most 65535 (fromJson refuses any other)
  // Navigation: GET <navPrefix><package name>.
  std::string navPrefix = "/nav/";
  std::map<std::string, nlohmann::json> navigation;  // package name -> reply
  NavMode navMode = NavMode::Ok;
  int navStatus = 500;     // for Fail
  int navFailFirst = 0;    // the first N requests fail (status navStatus), then navMode holds
  int navDelayMs = 0;      // real-time delay before each navigation answer
  std::vector<NavMirror> navMirrors;
  // Statistics: POST /api/statistical/app, one JSON line per record.
  std::string statisticsFile;
  // Static files below staticRoot, served under staticPrefix.
  std::string staticRoot;
  std::string staticPrefix = "/files/";
  int staticDelayMs = 0;  // real-time delay before each static answer (a slow file server)

  // Reads the configuration document; relative paths are taken from `baseDir`.
  // Gives nothing, with `error` filled, for a document it cannot use.
  static std::optional<DevServerConfig> fromJson(const nlohmann::json& doc,
                                                 const std::string& baseDir,
                                                 std::string* error);
};

class DevServer {
 public:
  explicit DevServer(DevServerConfig config);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds and starts serving; false when the port cannot be bound.
  bool start();
  void stop();
  int port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  void setNavMode(NavMode mode);
  void setNavFailFirst(int n);
  void setNavigation(const std::string& package, nlohmann::json reply);
  void setStaticDelay(int ms);
  // Navigation requests over every URL, or over the URL of one prefix.
  int navRequests() const;
  int navRequests(const std::string& prefix) const;
  // Requests for static files.
  int staticRequests() const;
  // The statistics records received so far, decoded.
  std::vector<nlohmann::json> statistics() const;

 private:
  void route();
  void answerNavigation(const std::string& prefix, const std::string& package, int delayMs,
                        std::optional<NavMode> modeOverride, httplib::Response& res);
  DevServerConfig config_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  int navRequests_ = 0;
  std::map<std::string, int> navRequestsByPrefix_;
  int staticRequests_ = 0;
  std::vector<nlohmann::json> statistics_;
};

}  // namespace lk::devserver
