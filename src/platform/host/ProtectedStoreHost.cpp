/*
 * Gives the simulated hosts handlers that read, write and delete entries of one map held by the
 * app, so the Android and iOS methods work on the same entries. Each handler checks its arguments
 * first and returns nothing when a text is absent or of another type, leaving the map untouched.
 * The handlers keep a reference to the map, so it must stay in place while they are installed. The
 * remove functions take away the methods and do not touch the entries.
 */
#include "platform/host/ProtectedStoreHost.h"

namespace lk::bridge {

namespace {

// Null both for a missing argument and for one of another type, so callers need a single test.
const std::string* textArg(const std::vector<JniValue>& args, size_t i) {
  return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

// Built in place: gcc's sanitizer builds see a moved-from variant as maybe uninitialized.
std::optional<JniValue> textAnswer(const std::string& text) {
  std::optional<JniValue> out;
  out.emplace(std::in_place_type<std::string>, text);
  return out;
}

// Holds a bool to match the Z result code of the write and delete signatures.
std::optional<JniValue> trueAnswer() {
  std::optional<JniValue> out;
  out.emplace(std::in_place_type<bool>, true);
  return out;
}

// The pointer leads into args and is valid only as long as that table is.
const std::string* textMember(const IosArgs& args, const char* name) {
  auto it = args.find(name);
  return it == args.end() ? nullptr : std::get_if<std::string>(&it->second);
}

}  // namespace

void installAndroidKeystore(HostApp& app) {
  const std::string cls = app.activityClass();
  auto& entries = app.protectedEntries();
  app.android().setMethod(cls, "keystoreRead", kKeystoreReadSig,
                          [&entries](AndroidHost&, const std::vector<JniValue>& args)
                              -> std::optional<JniValue> {
                            auto key = textArg(args, 0);
                            if (!key) return std::nullopt;
                            auto it = entries.find(*key);
                            // An absent key is a successful call with an empty text, unlike the
                            // nullopt of a bad argument; an entry stored as "" reads the same as
                            // an absent one.
                            return textAnswer(it == entries.end() ? std::string() : it->second);
                          });
  app.android().setMethod(cls, "keystoreWrite", kKeystoreWriteSig,
                          [&entries](AndroidHost&, const std::vector<JniValue>& args)
                              -> std::optional<JniValue> {
                            auto key = textArg(args, 0);
                            auto value = textArg(args, 1);
                            if (!key || !value) return std::nullopt;
                            entries[*key] = *value;
                            return trueAnswer();
                          });
  app.android().setMethod(cls, "keystoreDelete", kKeystoreDeleteSig,
                          [&entries](AndroidHost&, const std::vector<JniValue>& args)
                              -> std::optional<JniValue> {
                            auto key = textArg(args, 0);
                            if (!key) return std::nullopt;
                            // Erasing an absent key does nothing, so deleting twice answers true
                            // both times.
                            entries.erase(*key);
                            return trueAnswer();
                          });
}

// Looks up the activity class anew, so it must still be the one the methods were installed under
// for them to be found.
void removeAndroidKeystore(HostApp& app) {
  const std::string cls = app.activityClass();
  app.android().removeMethod(cls, "keystoreRead", kKeystoreReadSig);
  app.android().removeMethod(cls, "keystoreWrite", kKeystoreWriteSig);
  app.android().removeMethod(cls, "keystoreDelete", kKeystoreDeleteSig);
}

void installIosKeychain(HostApp& app) {
  auto& entries = app.protectedEntries();
  app.ios().setResultMethod("keychainRead",
                            [&entries](IosHost&, const IosArgs& args) -> std::optional<IosTable> {
                              auto key = textMember(args, "key");
                              if (!key) return std::nullopt;
                              auto it = entries.find(*key);
                              return IosTable{
                                  {"value", it == entries.end() ? std::string() : it->second}};
                            });
  app.ios().setResultMethod("keychainWrite",
                            [&entries](IosHost&, const IosArgs& args) -> std::optional<IosTable> {
                              auto key = textMember(args, "key");
                              auto value = textMember(args, "value");
                              // Both texts are required before the map is touched, since
                              // entries[*key] would create the entry.
                              if (!key || !value) return std::nullopt;
                              entries[*key] = *value;
                              return IosTable{{"ok", true}};
                            });
  app.ios().setResultMethod("keychainDelete",
                            [&entries](IosHost&, const IosArgs& args) -> std::optional<IosTable> {
                              auto key = textMember(args, "key");
                              if (!key) return std::nullopt;
                              entries.erase(*key);
                              return IosTable{{"ok", true}};
                            });
}

// removeMethod erases a name from both of the host's tables, so a plain method of the same name
// goes too.
void removeIosKeychain(HostApp& app) {
  for (const char* m : {"keychainRead", "keychainWrite", "keychainDelete"})
    app.ios().removeMethod(m);
}

}  // namespace lk::bridge
