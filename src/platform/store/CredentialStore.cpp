/*
 * Each public call picks a back end by target platform and gets an Outcome back, then turns it
 * into the caller's answer. The back ends don't log: a failed Outcome carries its reason to
 * reportUnavailable, which the three public methods share. Platforms other than Android and iOS
 * take the libsecret path, where the session bus is checked before the library is called and the
 * calling thread waits for the reply.
 */
#include "platform/store/CredentialStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Host.h"
#include "platform/Report.h"
#include "platform/host/HostBridge.h"
#include "platform/host/ProtectedStoreHost.h"

namespace lk {

namespace {

using bridge::TargetPlatform;

// ---- Secret Service (desktop) ----

const SecretSchema* credentialSchema() {
  static const SecretSchema schema = [] {
    // Zeroing the struct leaves a null name after the last attribute, which is how libsecret finds
    // the end of the list.
    SecretSchema s{};
    s.name = "app.launcher.Credential";
    // With no flags set, lookups match the schema name too, so renaming it would hide entries
    // already saved.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Without a session bus there is no Secret Service; asking libsecret anyway would let the
// bus library try to launch one, so the answer is given here.
bool haveSessionBus(std::string* why) {
  // A non-empty address is enough here; no connection is tried, so a dead bus shows up later as a
  // GError.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    std::error_code ec;
    // The error_code overload makes an unreadable folder count as no bus instead of throwing.
    if (std::filesystem::exists(std::filesystem::path(r) / "bus", ec)) return true;
  }
  *why = "no D-Bus session bus";
  return false;
}

// Takes ownership of `error` and frees it, so callers must not touch it afterwards. Null is
// allowed and gives "unknown error".
std::string takeError(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// `ok` with no `value` means the store answered but holds no entry; only a false `ok` counts as
// unreachable.
struct Outcome {
  bool ok = false;
  std::optional<std::string> value;
  std::string why;
};

Outcome secretRead(const std::string& key) {
  Outcome o;
  if (!haveSessionBus(&o.why)) return o;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(credentialSchema(), nullptr, &error, "key",
                                             key.c_str(), nullptr);
  // A null result means either no entry or a failure, so only `error` can tell them apart.
  if (error) {
    o.why = takeError(error);
    return o;
  }
  o.ok = true;
  if (found) {
    if (*found) o.value = std::string(found);
    // The text is already copied; this call, unlike a plain g_free, also wipes the password from
    // libsecret's buffer.
    secret_password_free(found);
  }
  return o;
}

Outcome secretWrite(const std::string& key, const std::string& value) {
  Outcome o;
  if (!haveSessionBus(&o.why)) return o;
  GError* error = nullptr;
  // The final nullptr ends the attribute list. An item with the same attributes is replaced, so a
  // key keeps one entry.
  const gboolean stored = secret_password_store_sync(
      credentialSchema(), SECRET_COLLECTION_DEFAULT, "launcher: remembered login password",
      value.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error || !stored) {
    o.why = takeError(error);
    return o;
  }
  o.ok = true;
  return o;
}

Outcome secretRemove(const std::string& key) {
  Outcome o;
  if (!haveSessionBus(&o.why)) return o;
  GError* error = nullptr;
  // The return value is ignored on purpose: false without an error means nothing matched, and
  // removing an absent entry counts as success.
  secret_password_clear_sync(credentialSchema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) {
    o.why = takeError(error);
    return o;
  }
  o.ok = true;
  return o;
}

// ---- Android keystore ----

Outcome androidRead(const std::string& key) {
  Outcome o;
  auto a = bridge::CallHostMethod(host().app.activityClass(), "keystoreRead", {key},
                                  bridge::kKeystoreReadSig);
  // Null when the result holds another type, so a wrongly typed answer fails just like a failed
  // call.
  auto text = std::get_if<std::string>(&a.result);
  if (!a.ok || !text) {
    o.why = "the host's keystore did not answer";
    return o;
  }
  o.ok = true;
  if (!text->empty()) o.value = *text;
  return o;
}

Outcome androidCall(const char* method, const bridge::JniArgs& args, const char* sig) {
  Outcome o;
  auto a = bridge::CallHostMethod(host().app.activityClass(), method, args, sig);
  auto done = std::get_if<bool>(&a.result);
  // A false from the host is a failure too, with the same reason as no answer.
  o.ok = a.ok && done && *done;
  if (!o.ok) o.why = "the host's keystore did not answer";
  return o;
}

// ---- iOS keychain ----

Outcome iosRead(const std::string& key) {
  Outcome o;
  auto t = bridge::CallPlatBridgeForResult("keychainRead", {{"key", key}});
  // Points into the map held by `t`, so it is valid only while `t` lives.
  const bridge::HostScalar* v = nullptr;
  if (t) {
    auto it = t->find("value");
    if (it != t->end()) v = &it->second;
  }
  auto text = v ? std::get_if<std::string>(v) : nullptr;
  if (!text) {
    o.why = "the host's keychain did not answer";
    return o;
  }
  o.ok = true;
  if (!text->empty()) o.value = *text;
  return o;
}

Outcome iosCall(const char* method, const bridge::IosArgs& args) {
  Outcome o;
  auto t = bridge::CallPlatBridgeForResult(method, args);
  if (t) {
    auto it = t->find("ok");
    // A missing "ok" or one that is not a bool leaves the outcome failed.
    auto done = it == t->end() ? nullptr : std::get_if<bool>(&it->second);
    o.ok = done && *done;
  }
  if (!o.ok) o.why = "the host's keychain did not answer";
  return o;
}

TargetPlatform platform() { return host().app.platform(); }

}  // namespace

std::optional<std::string> CredentialStore::read(const std::string& key) {
  Outcome o;
  switch (platform()) {
    case TargetPlatform::Android: o = androidRead(key); break;
    case TargetPlatform::IOS: o = iosRead(key); break;
    default: o = secretRead(key); break;
  }
  if (!o.ok) reportUnavailable(o.why);
  return o.value;
}

bool CredentialStore::write(const std::string& key, const std::string& value) {
  // Handled before the platform is chosen, so no back end is asked to store an empty value.
  if (value.empty()) return remove(key);
  Outcome o;
  switch (platform()) {
    case TargetPlatform::Android:
      o = androidCall("keystoreWrite", {key, value}, bridge::kKeystoreWriteSig);
      break;
    case TargetPlatform::IOS: o = iosCall("keychainWrite", {{"key", key}, {"value", value}}); break;
    default: o = secretWrite(key, value); break;
  }
  if (!o.ok) reportUnavailable(o.why);
  return o.ok;
}

bool CredentialStore::remove(const std::string& key) {
  Outcome o;
  switch (platform()) {
    case TargetPlatform::Android:
      o = androidCall("keystoreDelete", {key}, bridge::kKeystoreDeleteSig);
      break;
    case TargetPlatform::IOS: o = iosCall("keychainDelete", {{"key", key}}); break;
    default: o = secretRemove(key); break;
  }
  if (!o.ok) reportUnavailable(o.why);
  return o.ok;
}

void CredentialStore::reportUnavailable(const std::string& why) {
  if (reported_) return;
  // Reads, writes and removals share this flag, so after one failed read a failed write is silent
  // in the log and shows only in its return value.
  reported_ = true;
  platformLog("CredentialStore: the protected credential store cannot be reached (" + why +
              "); the password is not remembered");
}

CredentialStore& credentialStore() {
  static CredentialStore store;
  return store;
}

}  // namespace lk
