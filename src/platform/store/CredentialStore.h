#pragma once
// The platform's protected credential store, which keeps the remembered password of the
// account-and-password login (and nothing else of the launcher).
//
// Where the entry lives, by target platform:
// - Android: the host's keystore-backed methods on its activity class (keystoreRead,
//   keystoreWrite, keystoreDelete; platform/host/ProtectedStoreHost.h);
// - iOS: the host's keychain methods of PlatBridge (keychainRead, keychainWrite,
//   keychainDelete);
// - the desktop systems: the Secret Service of the user's session (GNOME Keyring, KWallet)
//   through libsecret, in the default collection, as an item of the schema
//   "app.launcher.Credential" whose attribute "key" holds the entry's key.
//
// The launcher's one entry has the key `kRememberedPasswordKey`, "launcher.login.pwd_name"
// (the Android alias, the iOS keychain account and the Secret Service attribute alike).
//
// Contract:
// - An empty value is no value: writing "" removes the entry, and reading gives nothing
//   for an absent or empty entry.
// - When the store cannot be reached (no Secret Service answers, a host without the
//   methods), reads give nothing and writes report false; one log line says so, once per
//   store, and the value is not kept anywhere else. Values never reach the log.
// - Nothing here throws.
#include <optional>
#include <string>

namespace lk {

inline constexpr const char* kRememberedPasswordKey = "launcher.login.pwd_name";

class CredentialStore {
 public:
  std::optional<std::string> read(const std::string& key);
  // True when the store now holds `value` under `key` (an empty value: no entry).
  bool write(const std::string& key, const std::string& value);
  bool remove(const std::string& key);

  // Whether the "not reachable" line was logged (tests); and forgetting that it was.
  bool reportedUnavailable() const { return reported_; }
  void resetReport() { reported_ = false; }

 private:
  void reportUnavailable(const std::string& why);
  bool reported_ = false;
};

// The one store of the process.
CredentialStore& credentialStore();

}  // namespace lk
