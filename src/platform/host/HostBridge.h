#pragma once
// The scripts' calls into the host, over the Host's HostApp.
//
// `CallHostMethod` exists only where the Java bridge does: on any system other than
// Android it answers with the success flag false and calls nothing. `CallPlatBridge`
// likewise reaches the PlatBridge class only on iOS. The Windows clipboard functions are
// the native part's and answer nothing (or false) where the build lacks them.
#include <optional>
#include <string>

#include "platform/host/HostApp.h"
#include "platform/host/HostValues.h"

namespace lk::bridge {

// The Host's host application.
HostApp& hostApp();

JniAnswer CallHostMethod(const std::string& className, const std::string& methodName,
                         const JniArgs& args, const std::string& sig);
void CallPlatBridge(const std::string& methodName, const IosArgs& args);
// A PlatBridge method that answers at once (the keychain's); nothing off iOS.
std::optional<IosTable> CallPlatBridgeForResult(const std::string& methodName,
                                                const IosArgs& args);

std::optional<std::string> GetClipBoardString();
std::optional<bool> SetClipBoardString(const std::string& text);

}  // namespace lk::bridge
