/*
 * Finds a file that maps bridge method names, decodes it and wraps the Android bridge's two hooks
 * so that later calls go out under the mapped class and names. host_bridge_entry_init runs the
 * chain: the first map file is read, decoded as plain JSON or else as XOR-scrambled JSON, and then
 * installed. The wrappers keep the hooks they replace and call through them. A failure before
 * installing ends the chain with the hooks untouched.
 */
#include "bootstrap/HostBridgeEntry.h"

#include "platform/fs/FileUtils.h"
#include "platform/host/HostBridge.h"
#include "runtime/Dump.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

using json = Json;

const std::string& MethodMap::hostName(const std::string& scriptsName) const {
  auto it = rename.find(scriptsName);
  // The result refers to the argument itself or to text inside the map, so it must not outlive
  // either.
  return it == rename.end() ? scriptsName : it->second;
}

namespace {

std::optional<json> decodeScrambled(const std::string& bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != 0xFF) {
    logLine("not begin with 0xFF, not a valid BINARY .mp file");
    return std::nullopt;
  }
  std::string text;
  // The size test also guards the read of the key byte in a one-byte file. With key 0x20, a stored
  // 0x5B becomes 0x7B, the opening brace. A file of one or two bytes leaves the text empty for
  // decodeJson to judge.
  if (bytes.size() > 2) {
    const char key = bytes[1];
    text.reserve(bytes.size() - 2);
    for (size_t i = 2; i < bytes.size(); ++i) text.push_back(static_cast<char>(bytes[i] ^ key));
  }
  auto v = decodeJson(text);
  if (!v) logLine(".mp is not a valid json file.");
  return v;
}

}  // namespace

std::optional<MethodMap> decodeMethodMap(const std::string& bytes) {
  auto obj = decodeJson(bytes);
  if (!obj) {
    logLine("not a asscii .mp file, try binary.");
    // JSON text cannot begin with 0xFF, so a scrambled file fails the plain attempt above and gets
    // its turn here.
    obj = decodeScrambled(bytes);
    if (!obj) return std::nullopt;
  }
  dump(*obj, " **** data_ ***** ");
  if (!obj->is_object()) return std::nullopt;
  auto cls = obj->find("class");
  auto methods = obj->find("methods");
  if (cls == obj->end() || !cls->is_string() || methods == obj->end() || !methods->is_array())
    return std::nullopt;
  MethodMap map;
  map.bridgeClass = cls->get<std::string>();
  for (const auto& pair : *methods) {
    // A pair that is not two texts makes the whole map invalid: a half-read map would send
    // some calls to the bridge class under names it may not have.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::nullopt;
    // When a name is listed twice, the later pair wins. An empty list is accepted too: the map
    // then changes the class and leaves the method names as they are.
    map.rename[pair[0].get<std::string>()] = pair[1].get<std::string>();
  }
  return map;
}

void installMethodMap(const MethodMap& map) {
  json table = json::object();
  for (const auto& [from, to] : map.rename) table[from] = to;
  dump(table, "*********  entry_mp ***********");
  dump(map.bridgeClass, "*********  host_bridge_class_name ***********");

  auto& app = bridge::hostApp();
  if (app.platform() != bridge::TargetPlatform::Android) return;
  bridge::JavaBridge& jb = app.javaBridge();
  // The old hook is copied into the closure before the assignment replaces it; reading the member
  // inside the call instead would make the wrapper call itself. The map is copied as well, because
  // the caller's map may be gone when a bridge call comes.
  jb.callStaticMethod = [call = jb.callStaticMethod, map](
                            const std::string&, const std::string& method,
                            const bridge::JniArgs& args, const std::string& sig) {
    if (!call) return bridge::JniAnswer{};
    return call(map.bridgeClass, map.hostName(method), args, sig);
  };
  jb.checkStaticMethod = [check = jb.checkStaticMethod, map](
                             const std::string&, const std::string& method,
                             const std::string& sig) -> std::optional<bool> {
    const std::string& hostName = map.hostName(method);
    logLine("checkStaticMethod:" + method + " ==>>  " + hostName);
    // Without an earlier hook there is nothing to ask, so the answer is "unknown" and not false.
    if (!check) return std::nullopt;
    return check(map.bridgeClass, hostName, sig);
  };
}

namespace {

// The file's name is the last part of the entry's path; a folder above it named like a map
// file does not make the entry one.
bool namesMapFile(const std::string& entry) {
  std::string name = entry;
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name.find(".mp") != std::string::npos;
}

std::optional<MethodMap> readFirstMapFile() {
  auto& fu = fileUtils();
  const std::string dir = fu.getDefaultResourceRootPath() + "src/";
  for (const auto& entry : fu.listFiles(dir)) {
    if (!namesMapFile(entry)) continue;
    logLine("found .mp at:" + entry);
    // Only this entry is ever considered, whatever becomes of it.
    auto bytes = fu.getStringFromFile(entry);
    if (!bytes) return std::nullopt;
    return decodeMethodMap(*bytes);
  }
  return std::nullopt;
}

}  // namespace

void host_bridge_entry_init() {
  auto& app = bridge::hostApp();
  // Once per process: a second layer over the first would rename twice.
  if (app.methodMapRead()) return;
  // Set before the file is read, so a missing or invalid map is not looked for again in this
  // process.
  app.setMethodMapRead();
  auto map = readFirstMapFile();
  if (!map) {
    logLine(".mp file not found or invalid.");
    return;
  }
  installMethodMap(*map);
}

void registerHostBridgeEntry(ModuleCache& cache) {
  cache.registerLoader(kHostBridgeEntryModule, [](const std::string&) {
    host_bridge_entry_init();
    return std::any();
  });
}

}  // namespace lk
