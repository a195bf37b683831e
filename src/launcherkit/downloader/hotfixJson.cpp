/*
 * Keeps two JSON tables: the server's offer for this run and the record of what is on this device,
 * loaded from disk at construction. LoadServerJson and AddLauncherKitInfo fill the first, and
 * UpdateLocalInfos merges one server entry into the second and saves it. The version recorded
 * there comes from the module's manifest on disk when that can be read, so the record follows the
 * files present rather than the offer.
 */
#include "launcherkit/downloader/hotfixJson.h"

#include "launcherkit/downloader/downloader_def.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "runtime/Log.h"
#include "runtime/Json.h"

namespace lk {

namespace {

// Returns a reference, so a missing or non-object entry needs the static empty object to refer to.
// The reference points into the table and must not be used after that entry is replaced or
// removed.
const nlohmann::json& entryOf(const nlohmann::json& table, const std::string& module) {
  static const nlohmann::json empty = nlohmann::json::object();
  auto it = table.find(module);
  if (it == table.end() || !it->is_object()) return empty;
  return *it;
}

}  // namespace

bool isTruthy(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

hotfixJson::hotfixJson() : hotfixJsonPath(writableRoot() + "hotfix.json") { LoadLocalInfos(); }

void hotfixJson::LoadLocalInfos() {
  // Reset first, so an unreadable file, bad JSON or a top level that is not an object leaves an
  // empty record instead of old data.
  local_infos = nlohmann::json::object();
  if (auto text = assets::readWholeFile(hotfixJsonPath)) {
    auto j = decodeJson(*text);
    if (j && j->is_object()) local_infos = std::move(*j);
  }
}

void hotfixJson::LoadServerJson(const std::optional<std::string>& text) {
  if (!text) {
    print("服务器热更配置错误");
    return;
  }
  auto j = decodeJson(*text).value_or(nlohmann::json());
  if (!j.is_object() || !j.contains("modules") || j["modules"].is_null()) {
    print("热更配置为空");
    return;
  }
  const nlohmann::json& modules = j["modules"];
  if (!modules.is_object()) {
    print("热更配置为空");
    return;
  }
  const nlohmann::json topUrl = j.value("url", nlohmann::json());
  // Built aside and moved in at the end, so the early returns above keep the previous server
  // table. A successful load replaces the table whole, including entries added by
  // AddLauncherKitInfo, which therefore has to be called after it.
  nlohmann::json table = nlohmann::json::object();
  for (auto it = modules.begin(); it != modules.end(); ++it) {
    const std::string& name = it.key();
    if (!it->is_object()) {
      print("hotfixJson: module entry is not an object:", name);
      continue;
    }
    // The name becomes a folder below download/: one that could leave it is refused.
    if (!assets::isSafeAssetPath(name)) {
      print("hotfixJson: unsafe module name refused:", name);
      continue;
    }
    nlohmann::json e = *it;
    if (!e.contains("url") || e["url"].is_null()) {
      if (!topUrl.is_null()) e["url"] = topUrl;
    }
    if (!e.contains("version") || e["version"].is_null()) e["version"] = "1.0.1";
    // A name without "first_" gets its storage fields and a companion entry. For example, "abc"
    // gets downloadpath "src/abc" and zip_dir_name "first_abc", and "first_abc" is added with
    // version 1.0.1 and the top-level url, if there is one. A name that contains "first_" keeps
    // its own fields, with only url and version filled in.
    if (name.find("first_") == std::string::npos) {
      e["downloadpath"] = name == "fish_common" ? std::string("src/fish2/res") : "src/" + name;
      e["is_zip"] = true;
      e["zip_dir_name"] = "first_" + name;
      e["dir_name"] = name;
      nlohmann::json first = {{"version", "1.0.1"}};
      if (!topUrl.is_null()) first["url"] = topUrl;
      table["first_" + name] = std::move(first);
    }
    table[name] = std::move(e);
  }
  server_infos = std::move(table);
}

void hotfixJson::AddLauncherKitInfo(const std::string& url, const std::string& version) {
  server_infos["launcherkit"] = {{"url", url},
                                 {"version", version},
                                 {"downloadpath", "src/launcherkit"},
                                 {"is_zip", true},
                                 {"zip_dir_name", "first_launcherkit"},
                                 {"dir_name", "launcherkit"}};
  server_infos["first_launcherkit"] = {{"url", url}, {"version", "1.0.1"}};
}

bool hotfixJson::writeRecord() {
  // Replaced atomically: a crash while writing leaves the old record whole. The flush to
  // disk happens off the frame thread; a switch of a module tree waits for it first.
  return assets::writeFileAtomicallyFlushLater(hotfixJsonPath, local_infos.dump());
}

bool hotfixJson::SaveLocalInfo() {
  // Every save carries the server's build_info into the record; when the server table has none,
  // the recorded one stays.
  if (auto it = server_infos.find("build_info"); it != server_infos.end())
    local_infos["build_info"] = *it;
  return writeRecord();
}

void hotfixJson::UpdateHotfixJson() { writeRecord(); }

void hotfixJson::UpdateLocalInfos(const std::string& module) {
  if (!local_infos.contains(module) || !local_infos[module].is_object())
    local_infos[module] = nlohmann::json::object();
  const nlohmann::json server = entryOf(server_infos, module);
  nlohmann::json& local = local_infos[module];
  // Merges key by key, so fields found only in the record, such as is_checked_md5, survive. The
  // version is first copied from the server and then overwritten by the manifest's: with 1.0.5
  // offered and 1.0.4 on disk, 1.0.4 is recorded and the difference logged. Without a readable
  // manifest, the server's version stays.
  for (auto it = server.begin(); it != server.end(); ++it) {
    local[it.key()] = it.value();
    if (it.key() == "version") {
      if (auto v = GetLocalVersionForModule(module)) {
        local_infos[module]["version"] = *v;
        const std::string sv = it->is_string() ? it->get<std::string>() : it->dump();
        if (*v != sv)
          print("not the same version for " + module + ": hotfix " + sv + ", manifest " + *v);
      }
    }
  }
  SaveLocalInfo();
}

// Gives no value when the module has no server entry or its project.manifest cannot be read. A
// manifest that is readable but lacks a string version, or does not parse, yields "0.0.9", so
// callers can tell a missing file from a file without a version.
std::optional<std::string> hotfixJson::GetLocalVersionForModule(const std::string& module) {
  const nlohmann::json& server = entryOf(server_infos, module);
  if (server.empty()) return std::nullopt;
  std::string downloadpath;
  if (auto it = server.find("downloadpath"); it != server.end() && it->is_string())
    downloadpath = it->get<std::string>();
  const std::string path = downloaderDef()->WritablePath + downloadpath + "/project.manifest";
  auto text = assets::readWholeFile(path);
  if (!text) {
    print("hotfixJson:GetLocalVersionForModule() module is not exists:" + module);
    return std::nullopt;
  }
  auto j = decodeJson(*text).value_or(nlohmann::json());
  if (j.is_object()) {
    if (auto v = j.find("version"); v != j.end() && v->is_string()) return v->get<std::string>();
  }
  return std::string("0.0.9");
}

nlohmann::json hotfixJson::GetLocalInfosByModule(const std::string& module) const {
  return entryOf(local_infos, module);
}

nlohmann::json hotfixJson::GetServerInfosByModule(const std::string& module) const {
  return entryOf(server_infos, module);
}

bool hotfixJson::GetCheckedMd5(const std::string& module) const {
  return isTruthy(entryOf(local_infos, module), "is_checked_md5");
}

bool hotfixJson::GetIsZipDone(const std::string& module) const {
  return isTruthy(entryOf(local_infos, module), "is_zipdone");
}

// The mark is set on the server entry, while GetIsZipDone reads the record; UpdateLocalInfos is
// what copies it across with the other server fields.
void hotfixJson::SetZipDone(const std::string& module) {
  if (!server_infos.contains(module) || !server_infos[module].is_object())
    server_infos[module] = nlohmann::json::object();
  server_infos[module]["is_zipdone"] = true;
  SaveLocalInfo();
}

// A module not yet recorded gets an entry holding just this flag, and UpdateLocalInfos adds the
// server's fields later. The result tells whether the record was written, so a caller can hold
// back a step that depends on it.
bool hotfixJson::SetCheckedMd5(const std::string& module, bool flag) {
  if (!local_infos.contains(module) || !local_infos[module].is_object())
    local_infos[module] = nlohmann::json::object();
  local_infos[module]["is_checked_md5"] = flag;
  return SaveLocalInfo();
}

}  // namespace lk
