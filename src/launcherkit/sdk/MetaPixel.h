#pragma once
// Meta conversion events (module `launcherkit.src.sdk.MetaPixel`).
//
// Three events of the app ("CompleteRegistration", "Purchase", "StartTrial", sent by Sdk)
// go to the conversions endpoint of the Graph API for the pixel named in the packaging
// configuration. The module learns the device's public IP address once, from a public-IP
// lookup service, and puts it into every event. It talks HTTP itself and makes no host call,
// so it works alike on every system.
//
// Loading the module reads "bootstrap/src/BuildConfig.json" afresh (not the global table):
// without a non-empty `PIXEL_ID` and `PIXEL_ACCESS_TOKEN` the events are off. Then it
// defines the globals `MetaPixelEvent` and `GetMyIp` over its state; a later load (after
// Sdk's unload dropped the module) replaces them with fresh state.
//
// The access token lives only in the events URL, which is never logged: requests to it are
// marked so for the HTTP client, and the module's own lines carry the payload, the answer
// and the IP address only.
//
// Requests take the HTTP client's default time-out. An event that comes while the address
// is unknown waits for the one lookup under way (starting it when none is); when the lookup
// stores an address every waiting event is sent in order of arrival, with the source "app";
// when it ends any other way (failure, time-out, an answer without an address) the waiting
// events are dropped and the next event starts a new lookup. A failed upload is sent once
// more with the source "website".
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lk {

class ModuleCache;

inline constexpr const char* kMetaPixelModule = "launcherkit.src.sdk.MetaPixel";
inline constexpr const char* kMetaPixelEventSlot = "MetaPixelEvent";
inline constexpr const char* kGetMyIpSlot = "GetMyIp";

// The globals, as Env slots: MetaPixelEvent(type_, action_source) and GetMyIp(on_success).
using MetaPixelEventFn =
    std::function<void(const std::string& type, std::optional<std::string> actionSource)>;
using GetMyIpFn = std::function<void(std::function<void()> onSuccess)>;

class MetaPixel : public std::enable_shared_from_this<MetaPixel> {
 public:
  // The hosts of the two services are settings of the launch.
  struct Endpoints {
    std::string graphBaseUrl = "https://graph.facebook.com";
    std::string ipLookupBaseUrl = "http://ip-api.com";
  };
  static Endpoints& endpoints();

  // The module's load: reads the configuration, defines the two globals.
  static std::shared_ptr<MetaPixel> load();

  void MetaPixelEvent(const std::string& type, std::optional<std::string> actionSource = {});
  void GetMyIp(std::function<void()> onSuccess = {});

  bool eventsOn() const { return !eventsUrl_.empty(); }
  const std::optional<std::string>& ipAddress() const { return ip_; }
  bool lookupRunning() const { return lookupRunning_; }
  size_t waitingCount() const { return waiting_.size(); }

 private:
  MetaPixel() = default;
  // One lookup; `onEnd` runs when it has ended, however it ended.
  void lookUp(std::function<void()> onSuccess, std::function<void()> onEnd);
  void upload(const std::string& type, const std::string& source);
  // The answer as log lines may show it: the access token, should a server echo it, is
  // cut out.
  std::string loggable(const std::string& text) const;

  std::string eventsUrl_;  // "" while the events are off; carries the access token
  std::string token_;
  std::optional<std::string> ip_;
  bool lookupRunning_ = false;
  std::vector<std::string> waiting_;
};

void registerMetaPixelModule(ModuleCache& cache);

}  // namespace lk
