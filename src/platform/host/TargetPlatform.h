#pragma once
// The system the launcher believes it runs on. It is a launch setting: the desktop host runs
// the same code as the phone builds and only changes which bridge answers, so every
// system's branch can be run and tested on one machine. The default is the Windows desktop
// branch, whose operations answer with fixed fallbacks instead of host calls.
#include <optional>
#include <string>
#include <string_view>

namespace lk::bridge {

enum class TargetPlatform {
  Android,  // host calls through the static-method bridge of the activity class
  IOS,      // host calls through the PlatBridge class
  Windows,  // no host: fixed fallbacks and the native part's clipboard
  Mac,      // no host: fixed fallbacks
  Other,    // any other system: operations do nothing unless they say otherwise
};

// "android", "ios", "windows", "mac", "other".
std::string_view targetPlatformName(TargetPlatform p);
std::optional<TargetPlatform> parseTargetPlatform(std::string_view name);

}  // namespace lk::bridge
