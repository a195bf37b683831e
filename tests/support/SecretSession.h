#pragma once
// A private Secret Service for the tests: a D-Bus session bus of the test process's own
// (no service activation, so nothing else is started behind the test's back) and a
// gnome-keyring-daemon on it with its login keyring created and unlocked for the test, in
// a temporary home. Both are children of the test process, started on the first `ensure()`
// and stopped (by their process ids) when the process exits.
//
// `ensure()` points DBUS_SESSION_BUS_ADDRESS at the private bus, so the launcher's
// credential store talks to it; `withoutBus()` hides the bus for a test of the store's
// unreachable case and restores it at the end of its scope.
#include <optional>
#include <string>

namespace lk::test {

class SecretSession {
 public:
  // True once the keyring answers on the private bus; false (with the reason in `error()`)
  // when it cannot be started on this machine.
  static bool ensure();
  static const std::string& error();
  // The password stored under `key` with the launcher's schema, read straight through
  // libsecret; nothing when absent.
  static std::optional<std::string> lookup(const std::string& key);
  // The password of the launcher's entry under `key` among the items of the collection that
  // `alias` names ("default", "session"), found by listing that collection's items over a
  // bus connection of its own (so nothing libsecret caches in the process answers); nothing
  // when the alias names no collection or the collection holds no such entry.
  static std::optional<std::string> lookupInCollection(const std::string& alias,
                                                       const std::string& key);

  // Hides the session bus for its lifetime.
  class HiddenBus {
   public:
    HiddenBus();
    ~HiddenBus();
    HiddenBus(const HiddenBus&) = delete;
    HiddenBus& operator=(const HiddenBus&) = delete;

   private:
    std::optional<std::string> saved_;
  };
};

}  // namespace lk::test
