/*
 * Carries an analytics event from JSON values to a static method of the Android activity class.
 * `sendEventJSON` logs the event, turns name and arguments into text and calls `callSdkMethod`,
 * which checks platform and method before the call. The result has three states: true or false
 * from the host, false also for a failed call, and nullopt when nothing was called or the answer
 * is no boolean.
 */
#include "launcherkit/sdk/SdkCall.h"

#include <cstdio>

#include "launcherkit/base/Device.h"
#include "platform/host/HostBridge.h"
#include "runtime/Dump.h"
#include "runtime/Json.h"
#include "runtime/Log.h"

namespace lk::sdk {

std::string textOf(const Value& v) {
  if (v.is_null()) return "nil";
  if (v.is_string()) return v.get<std::string>();
  // Integers skip the double conversion below, so large ids keep all their digits.
  if (v.is_number_integer()) return v.dump();
  if (v.is_number()) {
    char buf[32];
    // Up to 14 significant digits without trailing zeros: 12.50 gives "12.5" and 3.0 gives "3".
    // The longest result fits the buffer.
    std::snprintf(buf, sizeof buf, "%.14g", v.get<double>());
    return buf;
  }
  return v.dump();
}

std::string argsText(const nlohmann::json& args) {
  // Null would otherwise be written as "null", while the receiver is to get an object.
  if (args.is_null() || (args.is_object() && args.empty())) return "{}";
  // The launcher's writer puts U+FFFD in place of bytes that are not UTF-8, so it always
  // gives a text.
  return encodeJson(args);
}

std::optional<bool> callSdkMethod(const std::string& backend, const std::string& method,
                                  const std::string& sig, const bridge::JniArgs& args,
                                  const std::string& logBefore) {
  auto& app = bridge::hostApp();
  if (app.platform() != bridge::TargetPlatform::Android) return std::nullopt;
  // An older installed host can lack the method, so it is looked up with its exact signature
  // before the call.
  if (!HasHostMethod(app.activityClass(), method, sig)) {
    logLine(backend + ": old apk, dont support " + method);
    return std::nullopt;
  }
  logLine(logBefore);
  bridge::JniAnswer a = bridge::CallHostMethod(app.activityClass(), method, args, sig);
  if (!a.ok) return false;
  if (auto b = std::get_if<bool>(&a.result)) return *b;
  return std::nullopt;
}

std::optional<bool> sendEventJSON(const std::string& backend, const std::string& method,
                                  const Value& eventName, const nlohmann::json& args) {
  // Logged before the platform test, so events show up in the log on systems that send nothing
  // too.
  dump(nlohmann::json::array({eventName, args}), backend + ":eventJSON");
  const std::string name = textOf(eventName);
  const std::string text = argsText(args);
  // The signature stands for two Java strings in and a boolean out. It must match the host method
  // and the two arguments, or the lookup finds nothing.
  return callSdkMethod(backend, method, "(Ljava/lang/String;Ljava/lang/String;)Z", {name, text},
                       backend + ":eventJSON()" + name + "," + text);
}

}  // namespace lk::sdk
