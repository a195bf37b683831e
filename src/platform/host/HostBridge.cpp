/*
 * Routes the scripts' host calls to the one HostApp, after a check that the platform or feature is
 * there. Android calls go through the replaceable bridge table, so a layer installed over it sees
 * them, while iOS calls go straight to the IosHost. The clipboard functions look only at the
 * clipboard's offered flag, not at the platform.
 */
#include "platform/host/HostBridge.h"

#include "platform/Host.h"

namespace lk::bridge {

HostApp& hostApp() { return host().app; }

JniAnswer CallHostMethod(const std::string& className, const std::string& methodName,
                         const JniArgs& args, const std::string& sig) {
  HostApp& app = hostApp();
  if (app.platform() != TargetPlatform::Android) return {};
  // Copied: a layer may replace the table while the call runs.
  JavaBridge::Call call = app.javaBridge().callStaticMethod;
  // Calling an empty std::function would throw, so an unset bridge counts as a failed call.
  if (!call) return {};
  return call(className, methodName, args, sig);
}

void CallPlatBridge(const std::string& methodName, const IosArgs& args) {
  HostApp& app = hostApp();
  if (app.platform() != TargetPlatform::IOS) return;
  app.ios().call(IosHost::kClassName, methodName, args);
}

std::optional<IosTable> CallPlatBridgeForResult(const std::string& methodName,
                                                const IosArgs& args) {
  HostApp& app = hostApp();
  if (app.platform() != TargetPlatform::IOS) return std::nullopt;
  return app.ios().callForResult(IosHost::kClassName, methodName, args);
}

std::optional<std::string> GetClipBoardString() {
  const auto& c = hostApp().clipboard();
  // Nothing means there is no clipboard; an empty text means there is one and it is empty.
  if (!c.offered) return std::nullopt;
  return c.text;
}

std::optional<bool> SetClipBoardString(const std::string& text) {
  auto& c = hostApp().clipboard();
  if (!c.offered) return std::nullopt;
  c.text = text;
  return true;
}

}  // namespace lk::bridge
