/*
 * Turns a script error or a named event into one flat JSON record and posts it to the collector.
 * UploadData enriches script errors with the log, buildRecord layers sources and caller fields
 * over defaults, and Upload serialises and sends. The free functions at the end forward to
 * whichever instance the Env slot holds. A reload therefore starts a new set of sent reasons,
 * while the collector URL is a function static and survives it.
 */
#include "bootstrap/Statistical.h"

#include <cmath>
#include <optional>

#include "bootstrap/ReportSources.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/http/HttpClient.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

namespace {

using nlohmann::json;

constexpr const char* kUploadDataSlot = "UploadData";
constexpr const char* kCollectorPath = "/api/statistical/app";

std::string& collectorUrl() {
  static std::string url;
  return url;
}

// A source that is missing, answers nothing or raises leaves the field's default: the
// reporter runs inside the error handler and must not fail because of what it reads.
template <class F, class... A>
auto ask(const F& source, const A&... args) -> decltype(source(args...)) {
  // Calling an empty std::function throws, so an unregistered source is answered here without
  // going through the catch below.
  if (!source) return std::nullopt;
  try {
    return source(args...);
  } catch (...) {
    return std::nullopt;
  }
}

// Gives the reason as text, because it serves both as duplicate key and as the head of the log
// report. A non-string value is dumped as JSON, so the number 42 becomes "42"; an absent or null
// reason gives "".
std::string reasonText(const json& fields) {
  auto it = fields.find("reason");
  if (it == fields.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool onWindows() { return host().app.platform() == bridge::TargetPlatform::Windows; }

}  // namespace

json Statistical::buildRecord(const std::string& type, const json& fields) const {
  const auto& src = reportSources();
  // One reading serves all three time fields, so they agree unless the caller overrides them. A
  // clock at 1000.9 gives 1000.
  const auto now = static_cast<int64_t>(std::floor(clock().wallSeconds()));
  json r = {{"type", type},         {"account_id", 0},     {"device_id", "0"},
            {"sys_model", "0"},     {"start_time", now},   {"end_time", now},
            {"upload_time", now},   {"result", true},      {"reason", "0"},
            {"game_id", -1},        {"level_id", -1},      {"chair_id", -1},
            {"hotfix_host", "0"},   {"login_host", "0"},   {"login_port", -1},
            {"download_rate", -1}};
  if (auto name = ask(src.packageName)) r["package"] = *name;
  if (auto id = ask(src.accountId)) r["account_id"] = *id;
  // The device is asked under one protection: when it fails, what is not filled yet stays.
  try {
    if (src.deviceId)
      if (auto id = src.deviceId()) r["device_id"] = *id;
    if (src.systemModel)
      if (auto model = src.systemModel()) r["sys_model"] = *model;
  } catch (...) {
  }
  if (auto ip = ask(src.networkIP)) r["login_host"] = *ip;
  if (auto port = ask(src.networkPort)) r["login_port"] = *port;
  // Without a usable game_id both ids keep their default of -1. An object holding only game_id 7
  // gives game_id 7 and no level_id key.
  if (auto game = ask(src.gameData); game && game->is_object()) {
    auto gid = game->find("game_id");
    if (gid != game->end() && !gid->is_null()) {
      r["game_id"] = *gid;
      // The level comes under the same condition; a GameData without one leaves no level.
      auto lid = game->find("level_id");
      if (lid != game->end() && !lid->is_null())
        r["level_id"] = *lid;
      else
        r.erase("level_id");
    }
  }
  // A null from the caller is no override: a null reason leaves the default "0" in place.
  if (fields.is_object())
    for (const auto& [key, value] : fields.items())
      if (!value.is_null()) r[key] = value;
  // This runs last so that empty texts from the sources and from the caller are both caught.
  for (auto& [key, value] : r.items())
    if (value.is_string() && value.get_ref<const std::string&>().empty()) value = "0";
  return r;
}

void Statistical::UploadData(const std::string& type, const json& fields) {
  if (onWindows()) return;  // the handler has logged the error already
  // A copy, since the reason may be rewritten below. Fields that are not an object count as none.
  json f = fields.is_object() ? fields : json::object();
  const auto ring = env().get<LogRing>(kLastLogsSlot);
  // Until the log ring exists, a script error goes out with its plain reason and is not checked
  // for duplicates.
  if (type == "ScriptError" && ring) {
    const std::string reason = reasonText(f);
    // The key is the bare reason, taken before log lines are appended, since those would make
    // repeats of one error look different. It is recorded before the send, so a failed upload does
    // not make the reason new again.
    if (!sentReasons_.insert(reason).second) return;
    // Reason "E" with log lines "a" and "b" becomes "E@@@@@@a@@@b".
    std::string full = reason + "@@@";
    for (const auto& line : *ring) full += "@@@" + line;
    const auto& src = reportSources();
    if (auto v = ask(src.localVersion, std::string("launcherkit")))
      full += "@@@ PackageVersion : " + *v;
    if (auto v = ask(src.localVersion, std::string("hall"))) full += "@@@ HallVersion : " + *v;
    f["reason"] = full;
  }
  Upload(buildRecord(type, f));
}

void Statistical::Upload(const json& record) {
  // Log lines may hold bytes that are not UTF-8; they are replaced rather than lost.
  const std::string text = record.dump(-1, ' ', false, json::error_handler_t::replace);
  consoleLine("data_str:" + text);
  if (collectorUrl().empty()) {
    consoleLine("upload failed");
    return;
  }
  HttpRequestSpec requestSpec;
  requestSpec.method = "POST";
  requestSpec.url = collectorUrl() + kCollectorPath;
  requestSpec.headers = {{"Accept", "application/json"}};
  requestSpec.body = "d=" + text;
  requestSpec.responseType = HttpResponseType::Json;
  // The callback captures nothing of the reporter, so the instance may be replaced before the
  // response arrives.
  httpClient().send(std::move(requestSpec), [](const HttpResponse& r) {
    print(" ** xhr.status ** ", r.status);
    print(" ** xhr.readyState ** ", r.readyState);
    print(" ** response ** ", r.body);
    // Ready state 4 means the request is complete. Status 204 counts as success, 304 as failure.
    const bool ok = r.readyState == 4 && r.status >= 200 && r.status <= 206;
    consoleLine(ok ? "upload success" : "upload failed");
  });
}

// The collector path begins with a slash, so trailing slashes are stripped to avoid doubling it. A
// URL made only of slashes ends up empty and counts as not set.
void setStatisticsUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  collectorUrl() = std::move(url);
}

const std::string& statisticsUrl() { return collectorUrl(); }

void loadStatistical() { env().set(kUploadDataSlot, std::make_shared<Statistical>()); }

bool hasUploadData() { return env().get<Statistical>(kUploadDataSlot) != nullptr; }

void UploadData(const std::string& type, const json& fields) {
  // The local pointer keeps the reporter alive for the whole call, even if the slot is reassigned
  // meanwhile.
  if (auto s = env().get<Statistical>(kUploadDataSlot)) s->UploadData(type, fields);
}

void Upload(const json& record) {
  if (auto s = env().get<Statistical>(kUploadDataSlot)) s->Upload(record);
}

}  // namespace lk
