#pragma once
// The simulated hosts' protected credential store: the Android host's keystore-backed
// methods on its activity class and the iOS host's keychain methods of `PlatBridge`, served
// from `HostApp::protectedEntries()`.
//
// Android (static methods of the activity class, answering at once):
//   keystoreRead(Ljava/lang/String;)Ljava/lang/String;     the entry's text, "" when absent
//   keystoreWrite(Ljava/lang/String;Ljava/lang/String;)Z   stores the entry
//   keystoreDelete(Ljava/lang/String;)Z                    removes it (true also when absent)
// iOS (PlatBridge methods answering at once with a table, `CallPlatBridgeForResult`):
//   keychainRead {key}         -> {value} ("" when absent)
//   keychainWrite {key, value} -> {ok = true}
//   keychainDelete {key}       -> {ok = true}
// A host without these methods (an older host, or a description that marks them "missing")
// has no protected store; the launcher then remembers no password.
#include "platform/host/HostApp.h"

namespace lk::bridge {

inline constexpr const char* kKeystoreReadSig = "(Ljava/lang/String;)Ljava/lang/String;";
inline constexpr const char* kKeystoreWriteSig = "(Ljava/lang/String;Ljava/lang/String;)Z";
inline constexpr const char* kKeystoreDeleteSig = "(Ljava/lang/String;)Z";

void installAndroidKeystore(HostApp& app);
void removeAndroidKeystore(HostApp& app);
void installIosKeychain(HostApp& app);
void removeIosKeychain(HostApp& app);

}  // namespace lk::bridge
