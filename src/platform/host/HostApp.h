#pragma once
// The host application around the launcher, as the launcher's scripts see it: which system
// it is, the Android static-method bridge, the iOS PlatBridge class, and on the desktop the
// native part's clipboard. Everything behind the bridges is simulated: handlers set by
// tests or loaded from a host description file (HostDescription.h, docs/host.md).
//
// One HostApp lives in the Host, so `resetHost()` gives every test a fresh one: Windows,
// no host methods, no pending callbacks, no renaming layer.
//
// The runtime's static-method bridge (`javaBridge()`) is a table of two replaceable
// functions, as the host runtime offers it to the scripts: the start-up shell's method map
// wraps both with a renaming layer (bootstrap/HostBridgeEntry.h). `checkStaticMethod` is
// empty when the host runtime offers no existence test; a wrapper that finds no test
// behind it answers nothing.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/host/AndroidHost.h"
#include "platform/host/CallbackQueue.h"
#include "platform/host/HostValues.h"
#include "platform/host/IosHost.h"
#include "platform/host/TargetPlatform.h"

namespace lk::bridge {

struct JavaBridge {
  using Call = std::function<JniAnswer(const std::string& className, const std::string& method,
                                       const JniArgs& args, const std::string& signature)>;
  // true or false: the answer of an existence test; nothing: no existence test behind.
  using Check = std::function<std::optional<bool>(
      const std::string& className, const std::string& method, const std::string& signature)>;
  Call callStaticMethod;
  Check checkStaticMethod;
};

// The Windows native part's clipboard (GetClipBoardString, SetClipBoardString). A build
// may lack it; then reading gives nothing and writing reports false.
struct DesktopClipboard {
  bool offered = true;
  std::string text;
};

class HostApp {
 public:
  static constexpr const char* kDefaultActivityClass = "app/launcher/HostActivity";

  HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  TargetPlatform platform() const { return platform_; }
  void setPlatform(TargetPlatform p) { platform_ = p; }

  // The class path of the host's activity class, which every Android caller names.
  const std::string& activityClass() const { return activityClass_; }
  void setActivityClass(std::string path) { activityClass_ = std::move(path); }

  // Whether the host runtime offers an existence test; setting it resets the bridge's
  // `checkStaticMethod` to the runtime's own (or to none), dropping any layer over it.
  void setExistenceTest(bool offered);

  JavaBridge& javaBridge() { return javaBridge_; }
  // The renaming layer is installed at most once per process; the shell records it here.
  bool methodMapRead() const { return methodMapRead_; }
  void setMethodMapRead() { methodMapRead_ = true; }

  CallbackQueue& callbacks() { return queue_; }
  AndroidHost& android() { return android_; }
  IosHost& ios() { return ios_; }
  DesktopClipboard& clipboard() { return clipboard_; }
  // The entries of the host's protected credential store (Android keystore, iOS keychain),
  // which the methods of ProtectedStoreHost.h serve.
  std::map<std::string, std::string>& protectedEntries() { return protectedEntries_; }

 private:
  TargetPlatform platform_ = TargetPlatform::Windows;
  std::string activityClass_ = kDefaultActivityClass;
  CallbackQueue queue_;
  AndroidHost android_{queue_};
  IosHost ios_{queue_};
  DesktopClipboard clipboard_;
  std::map<std::string, std::string> protectedEntries_;
  JavaBridge javaBridge_;
  bool methodMapRead_ = false;
};

}  // namespace lk::bridge
