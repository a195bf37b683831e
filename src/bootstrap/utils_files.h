#pragma once
// The start-up shell's file helpers and its download-and-store function, part of the shell's
// `utils` (the task runner and the HTTP GET are in utils.h). They stay in use after the
// hand-over: the lobby calls them too.
#include <functional>
#include <optional>
#include <string>

namespace lk::utils {

// The whole content of the file (looked up like any file); nothing, with the log line
// "打开文件失败:" and the path, when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Writes `data` to `path + ".tmp"` (creating the parent folder when missing), then moves it
// onto `path`. False, with "创建文件失败:" and the temporary name logged, when the temporary
// file cannot be written; false when the move fails, which leaves the ".tmp" file. An existing
// file at `path` is replaced only once the whole content is written.
bool write_file(const std::string& path, const std::string& data);

// `path` up to and including its last "/"; "" when it has none.
std::string get_parent_dir(const std::string& path);

}  // namespace lk::utils

namespace lk {

// Fetches `url` with the shell's `req_http_data` and stores the body at `path` with
// `write_file`; `on_success()` after a successful store, `on_failed()` when the request or the
// store fails (each only when given). `on_rate` and `retry_times` are accepted for older lobby
// code and ignored: nothing reports progress and nothing is retried.
void xhttp_request(const std::string& url, const std::string& path,
                   std::function<void()> on_success = {}, std::function<void()> on_failed = {},
                   std::function<void(double)> on_rate = {}, int retry_times = 0);

}  // namespace lk
