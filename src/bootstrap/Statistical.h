#pragma once
// The statistics and error report: `UploadData` fills a record from whatever parts of the
// system are loaded and posts it to the statistics collector with `Upload`. The error
// handler sends its "ScriptError" reports through it; the login flow and the lobby send
// their own record types.
//
// The reporter is a module: the start-up shell loads it, and the package main loads its own
// copy, which replaces it (`loadStatistical`). Each load starts with no sent reasons, so a
// "ScriptError" whose reason one load has sent already is not sent again by that load.
//
// The record (JSON object): `type`, `package` (left out without a package name),
// `account_id` 0, `device_id` "0", `sys_model` "0", `start_time`, `end_time` and
// `upload_time` now (whole seconds of the wall clock), `result` true, `reason` "0",
// `game_id` -1, `level_id` -1, `chair_id` -1, `hotfix_host` "0", `login_host` "0",
// `login_port` -1, `download_rate` -1; the registered sources (ReportSources.h) fill what
// they can; the caller's fields then replace or add to these; finally every field whose
// value is the empty text becomes "0".
//
// A "ScriptError" sent once the package's log exists also carries the log: its `reason` is
// the caller's reason, "@@@", then "@@@" and each line of `last_logs`, oldest first, then the
// local versions of the launcher and lobby packages when the hot-update record knows them.
//
// Sending: HTTP POST of "d=" and the record's JSON, unchanged (not URL-encoded), to the
// collector's base URL followed by "/api/statistical/app", with the header Accept
// "application/json". Nothing is sent on Windows. The completion is logged (status, ready
// state, response) and "upload success" or "upload failed" goes to the console; nothing is
// retried. The reporter's console lines ("data_str:", "upload success", "upload failed")
// never reach the ring or the log file.
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace lk {

class Statistical {
 public:
  void UploadData(const std::string& type, const nlohmann::json& fields);
  void Upload(const nlohmann::json& record);

 private:
  nlohmann::json buildRecord(const std::string& type, const nlohmann::json& fields) const;
  std::set<std::string> sentReasons_;
};

// The collector's base URL (scheme and host, for example "https://stats.example.com"); a
// setting. Without one, a report is written to the console and counted as failed.
void setStatisticsUrl(std::string url);
const std::string& statisticsUrl();

// Loading the reporter module: a fresh reporter becomes the global `UploadData`.
void loadStatistical();
// Whether the reporter is loaded (the global `UploadData` exists).
bool hasUploadData();

// The globals: both do nothing while the reporter is not loaded.
void UploadData(const std::string& type, const nlohmann::json& fields = nlohmann::json::object());
void Upload(const nlohmann::json& record);

}  // namespace lk
