/*
 * Turns a JSON host description into handlers and settings on a HostApp. The take functions check
 * the JSON and build plain entries, and throw a Fault at the first mistake. applyHostDescription
 * collects all entries before it changes the app, then installs handlers that replay the described
 * answers through the hosts' callBack. The text and file loaders feed into it, and all three give
 * nothing on success or a message on failure.
 */
#include "platform/host/HostDescription.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/JsonDecode.h"
#include "platform/host/JniSignature.h"
#include "platform/host/ProtectedStoreHost.h"

namespace lk::bridge {

namespace {

using nlohmann::json;

// Thrown by the checks below and caught in applyHostDescription, which returns its text, so it
// does not leave this file.
struct Fault {
  std::string what;
};

// Being noreturn, it lets value-returning functions such as takeResult end in a fault without a
// return statement.
[[noreturn]] void fault(const std::string& where, const std::string& what) {
  throw Fault{where + ": " + what};
}

int takeFrames(const json& cb, const std::string& where) {
  // The const [] of the JSON library needs an existing key, so contains comes first here and in
  // the functions below. A delivery without "frames" comes one frame later.
  if (!cb.contains("frames")) return 1;
  const json& f = cb["frames"];
  // The upper bound keeps the value well inside int for the cast below. A number written as 2.0 is
  // refused, because the library reads it as a floating-point number.
  if (!f.is_number_integer() || f.get<long long>() < 1 || f.get<long long>() > 1'000'000)
    fault(where, "\"frames\" must be a whole number from 1");
  return static_cast<int>(f.get<long long>());
}

// Refusing unknown keys turns a misspelt optional key into an error; otherwise "frame" for
// "frames" would silently mean the default.
void checkKeys(const json& obj, const std::vector<std::string>& allowed, const std::string& where) {
  for (const auto& [k, v] : obj.items()) {
    bool ok = false;
    for (const auto& a : allowed) ok = ok || a == k;
    if (!ok) fault(where, "unknown key \"" + k + "\"");
  }
}

// ---- Android ----

struct AndroidDelivery {
  // The position of the argument that holds the callback's handle, counted from 0.
  size_t arg;
  std::string text;
  int frames;
  // Whether this delivery also releases the handle, so that finished callbacks do not pile up in
  // the host.
  bool releaseAfter;
};

struct AndroidAnswer {
  // When set, the handler gives no answer, so the call fails and no callback is posted.
  bool fail = false;
  JniValue result;
  std::vector<AndroidDelivery> callbacks;
};

struct AndroidEntry {
  std::string className, method, signature;
  // An entry without an answer removes the method from the host when it is applied.
  std::optional<AndroidAnswer> answer;  // nothing: "missing"
};

// The JSON type must match the result code, since AndroidHost::call fails on an answer that does
// not fit. Checking here reports the mistake at load time, with its place.
JniValue takeResult(const json& v, JniType type, const std::string& where) {
  switch (type) {
    case JniType::String:
      if (v.is_string()) return v.get<std::string>();
      break;
    case JniType::Int:
      if (v.is_number_integer()) return static_cast<int>(v.get<long long>());
      break;
    case JniType::Float:
      // Whole numbers are accepted too: 3 becomes 3.0f.
      if (v.is_number()) return v.get<float>();
      break;
    case JniType::Bool:
      if (v.is_boolean()) return v.get<bool>();
      break;
    case JniType::Void:
      if (v.is_null()) return std::monostate{};
      break;
  }
  fault(where, "\"return\" does not fit the signature's result code");
}

AndroidEntry takeAndroidEntry(const std::string& cls, const std::string& key, const json& v) {
  std::string where = "android.\"" + cls + "\".\"" + key + "\"";
  AndroidEntry e;
  e.className = cls;
  // The key joins name and signature, so it is cut at the first parenthesis: "open(I)V" gives
  // method "open" and signature "(I)V". A key that starts with the parenthesis has no name and is
  // refused.
  size_t paren = key.find('(');
  if (paren == std::string::npos || paren == 0) fault(where, "expected method name + signature");
  e.method = key.substr(0, paren);
  e.signature = key.substr(paren);
  auto sig = JniSignature::parse(e.signature);
  if (!sig) fault(where, "invalid signature");
  if (v.is_string() && v.get<std::string>() == "missing") return e;
  if (!v.is_object()) fault(where, "expected \"missing\" or an object");
  checkKeys(v, {"return", "fail", "callbacks"}, where);

  AndroidAnswer a;
  if (v.contains("fail")) {
    if (!v["fail"].is_boolean()) fault(where, "\"fail\" must be true or false");
    a.fail = v["fail"].get<bool>();
  }
  if (v.contains("return")) {
    // Checked even when "fail" is true, although the handler then does not use it.
    a.result = takeResult(v["return"], sig->result, where);
  } else if (sig->result != JniType::Void && !a.fail) {
    fault(where, "\"return\" is needed for a method with a result");
  }
  if (v.contains("callbacks")) {
    const json& list = v["callbacks"];
    if (!list.is_array()) fault(where, "\"callbacks\" must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
      const json& cb = list[i];
      // Names the list position in messages, as in .callbacks[0] for the first entry.
      std::string w = where + ".callbacks[" + std::to_string(i) + "]";
      if (!cb.is_object()) fault(w, "expected an object");
      checkKeys(cb, {"arg", "text", "frames"}, w);
      // A negative position such as -1 is not an unsigned number, so it is refused before the
      // conversion to size_t could turn it into a huge one.
      if (!cb.contains("arg") || !cb["arg"].is_number_unsigned())
        fault(w, "\"arg\" must be an argument position from 0");
      size_t arg = cb["arg"].get<size_t>();
      if (arg >= sig->args.size() || sig->args[arg] != JniType::Int)
        fault(w, "\"arg\" must name an argument of code I");
      if (!cb.contains("text") || !cb["text"].is_string()) fault(w, "\"text\" must be a text");
      // Each entry starts out as releasing. The loops below leave that on only for the last list
      // entry of each argument: positions 2, 2, 3 end as false, true, true.
      a.callbacks.push_back({arg, cb["text"].get<std::string>(), takeFrames(cb, w), true});
    }
    // A handle is released after its last delivery, so a host answering twice still can.
    for (size_t i = 0; i < a.callbacks.size(); ++i)
      for (size_t j = i + 1; j < a.callbacks.size(); ++j)
        if (a.callbacks[j].arg == a.callbacks[i].arg) a.callbacks[i].releaseAfter = false;
  }
  // Set even when the object is empty, which describes a method that exists and does nothing more
  // than return.
  e.answer = std::move(a);
  return e;
}

// The handler owns its copy of the answer, so it can replay it on every call after the description
// is gone. The position in each delivery was checked against the signature the method is
// registered under.
AndroidHost::Method androidHandler(AndroidAnswer a) {
  return [a = std::move(a)](AndroidHost& host,
                            const std::vector<JniValue>& args) -> std::optional<JniValue> {
    if (a.fail) return std::nullopt;
    for (const auto& d : a.callbacks) {
      const int* handle = std::get_if<int>(&args[d.arg]);
      if (!handle) continue;
      // This only queues the text; the callback runs in a later frame, after the caller has had
      // its result.
      host.callBack(
          *handle, d.text, d.frames,
          d.releaseAfter ? AndroidHost::AfterDelivery::Release : AndroidHost::AfterDelivery::Keep);
    }
    return a.result;
  };
}

// ---- iOS ----

struct IosDelivery {
  std::string arg;
  // Nothing stands for a JSON null and is passed on as such, distinct from an empty table.
  std::optional<IosTable> table;
  int frames;
};

struct IosEntry {
  std::string method;
  // An empty list still makes the method exist; it then accepts calls and does not call back.
  std::optional<std::vector<IosDelivery>> callbacks;  // nothing: "missing"
};

// Unlike Android entries, these carry no signature or result, and a callback is found by its
// argument name. The name can be matched only when the method is called, in iosHandler.
IosEntry takeIosEntry(const std::string& method, const json& v) {
  std::string where = "ios.\"" + method + "\"";
  IosEntry e{method, std::nullopt};
  if (v.is_string() && v.get<std::string>() == "missing") return e;
  if (!v.is_object()) fault(where, "expected \"missing\" or an object");
  checkKeys(v, {"callbacks"}, where);
  std::vector<IosDelivery> out;
  if (v.contains("callbacks")) {
    const json& list = v["callbacks"];
    if (!list.is_array()) fault(where, "\"callbacks\" must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
      const json& cb = list[i];
      std::string w = where + ".callbacks[" + std::to_string(i) + "]";
      if (!cb.is_object()) fault(w, "expected an object");
      checkKeys(cb, {"arg", "table", "frames"}, w);
      if (!cb.contains("arg") || !cb["arg"].is_string()) fault(w, "\"arg\" must be a text");
      // Null has to be written out, so a forgotten table is not mistaken for an intended null.
      if (!cb.contains("table")) fault(w, "\"table\" is needed (an object, or null)");
      IosDelivery d{cb["arg"].get<std::string>(), std::nullopt, takeFrames(cb, w)};
      const json& t = cb["table"];
      if (t.is_object()) {
        IosTable table;
        for (const auto& [k, val] : t.items()) {
          if (val.is_string())
            table[k] = val.get<std::string>();
          else if (val.is_boolean())
            table[k] = val.get<bool>();
          else if (val.is_number())
            table[k] = val.get<double>();
          else
            fault(w, "table member \"" + k + "\" must be a text, a number or a boolean");
        }
        d.table = std::move(table);
      } else if (!t.is_null()) {
        fault(w, "\"table\" must be an object or null");
      }
      out.push_back(std::move(d));
    }
  }
  e.callbacks = std::move(out);
  return e;
}

IosHost::Method iosHandler(std::vector<IosDelivery> list) {
  return [list = std::move(list)](IosHost& host, const IosArgs& args) {
    for (const auto& d : list) {
      auto it = args.find(d.arg);
      // The caller may leave the argument out or pass something other than a callback; that
      // delivery is then skipped and the others still go.
      if (it == args.end()) continue;
      if (auto fn = std::get_if<TableCallback>(&it->second)) host.callBack(*fn, d.table, d.frames);
    }
  };
}

}  // namespace

// Changes the app only after the whole description has passed its checks, so a mistake in the last
// entry leaves the app as it was. Applying adds to what is there: settings and methods that the
// description does not name stay.
std::optional<std::string> applyHostDescription(HostApp& app, const json& desc) {
  std::optional<std::string> activity;
  std::optional<bool> existence;
  std::optional<DesktopClipboard> clipboard;
  std::vector<AndroidEntry> android;
  std::vector<IosEntry> ios;
  // "keystore" (Android) and "keychain" (iOS): "missing", or the store's entries.
  struct ProtectedStore {
    bool present = false;
    std::map<std::string, std::string> entries;
  };
  // Three states: no value when the key is absent, present false for "missing", and present true
  // with the entries, which may be none.
  std::optional<ProtectedStore> keystore, keychain;
  auto takeStore = [](const json& v, const std::string& where) {
    ProtectedStore s;
    if (v.is_string() && v.get<std::string>() == "missing") return s;
    if (!v.is_object()) fault(where, "expected \"missing\" or an object of entries");
    s.present = true;
    for (const auto& [k, e] : v.items()) {
      if (!e.is_string()) fault(where + ".\"" + k + "\"", "expected a text");
      s.entries[k] = e.get<std::string>();
    }
    return s;
  };
  try {
    if (!desc.is_object()) fault("description", "expected a JSON object");
    checkKeys(desc,
              {"activityClass", "existenceTest", "clipboard", "android", "ios", "keystore",
               "keychain"},
              "description");
    if (desc.contains("keystore")) keystore = takeStore(desc["keystore"], "keystore");
    if (desc.contains("keychain")) keychain = takeStore(desc["keychain"], "keychain");
    if (desc.contains("activityClass")) {
      const json& v = desc["activityClass"];
      if (!v.is_string() || v.get<std::string>().empty())
        fault("activityClass", "expected a class path");
      activity = v.get<std::string>();
    }
    if (desc.contains("existenceTest")) {
      if (!desc["existenceTest"].is_boolean()) fault("existenceTest", "expected true or false");
      existence = desc["existenceTest"].get<bool>();
    }
    if (desc.contains("clipboard")) {
      const json& v = desc["clipboard"];
      if (v.is_null())
        clipboard = DesktopClipboard{false, ""};
      else if (v.is_string())
        clipboard = DesktopClipboard{true, v.get<std::string>()};
      else
        fault("clipboard", "expected a text or null");
    }
    if (desc.contains("android")) {
      const json& classes = desc["android"];
      if (!classes.is_object()) fault("android", "expected an object of classes");
      for (const auto& [cls, methods] : classes.items()) {
        if (!methods.is_object()) fault("android.\"" + cls + "\"", "expected an object");
        for (const auto& [key, v] : methods.items())
          android.push_back(takeAndroidEntry(cls, key, v));
      }
    }
    if (desc.contains("ios")) {
      const json& methods = desc["ios"];
      if (!methods.is_object()) fault("ios", "expected an object of methods");
      for (const auto& [name, v] : methods.items()) ios.push_back(takeIosEntry(name, v));
    }
  } catch (const Fault& f) {
    // The first mistake ends the reading, so the message names just one.
    return f.what;
  }

  if (activity) app.setActivityClass(*activity);
  // Done only when the key is given, because setting it drops any layer wrapped over the bridge's
  // existence test.
  if (existence) app.setExistenceTest(*existence);
  if (clipboard) app.clipboard() = *clipboard;
  for (auto& e : android) {
    if (e.answer)
      app.android().setMethod(e.className, e.method, e.signature,
                              androidHandler(std::move(*e.answer)));
    else
      app.android().removeMethod(e.className, e.method, e.signature);
  }
  for (auto& e : ios) {
    if (e.callbacks)
      app.ios().setMethod(e.method, iosHandler(std::move(*e.callbacks)));
    else
      app.ios().removeMethod(e.method);
  }
  // The pointer comparison tells the two stores apart, so one loop serves both.
  for (auto* store : {&keystore, &keychain}) {
    // An absent key leaves that store untouched, while "missing" removes it below.
    if (!*store) continue;
    const bool android = store == &keystore;
    if (!(*store)->present) {
      android ? removeAndroidKeystore(app) : removeIosKeychain(app);
      continue;
    }
    android ? installAndroidKeystore(app) : installIosKeychain(app);
    // Both stores write to the same map, so a name given in both ends with the keychain's text,
    // which is written last.
    for (const auto& [k, v] : (*store)->entries) app.protectedEntries()[k] = v;
  }
  return std::nullopt;
}

// A syntax error is reported before applyHostDescription runs, so the app is unchanged then too.
std::optional<std::string> loadHostDescriptionText(HostApp& app, const std::string& text) {
  std::string why;
  auto desc = parseJsonText(text, &why);
  if (!desc) return "the host description is not valid JSON: " + why;
  return applyHostDescription(app, *desc);
}

std::optional<std::string> loadHostDescriptionFile(HostApp& app, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the host description " + path;
  std::ostringstream os;
  os << in.rdbuf();
  // The path goes in front of the message, so a mistake can be traced to its file as well as to
  // its place in the description.
  if (auto err = loadHostDescriptionText(app, os.str())) return path + ": " + *err;
  return std::nullopt;
}

}  // namespace lk::bridge
