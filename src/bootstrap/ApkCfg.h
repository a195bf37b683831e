#pragma once
// `ApkCfg` (module `bootstrap.src.ApkCfg`): the stored navigation configuration.
//
// The navigation service answers a GET of a base URL followed by the package name with a JSON
// object; the first start (or a start after the stored file was found unreadable) fetches it
// over the main URL and then each backup URL in turn, and stores the first valid reply in the
// writable area as "download/apk.cfg". A reply is valid only when it is a JSON object with
// `login_ip`, `port`, `login_download_url` and `default_language` present and neither null
// nor false. `domain_to_config_param` turns the stored object into `ConfigParam`.
//
// The reply is stored byte for byte. It is written through a temporary file and a rename, so
// a crash while writing leaves either no file (the next start fetches again) or the whole one.
// What such a crash or a hand can leave beside it is tidied when an ApkCfg is made: the
// temporary files of the write ("apk.cfg.tmp-XXXXXX", "apk.cfg.tmp"), and anything but a
// file at the configuration's own path, which would otherwise fail every later fetch; such a
// path is removed like a damaged file, and `clear()` removes it too.
//
// One object per use; nothing is cached between objects.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/ConfigParam.h"
#include "runtime/Task.h"

namespace lk {

class ApkCfg {
 public:
  // Builds the file name and the URL list from `BuildConfig`, creates the writable area's
  // "download/" folder when it does not exist, and tidies it as said above.
  ApkCfg();

  std::string local_cfg_name;            // full path of the stored file
  std::vector<std::string> remote_urls;  // DomainUrl, then BackupNavUrls; each ends in "/"

  bool has_local_cfg() const;
  void clear() const;
  // The stored object; nothing when the file is missing, unreadable or not a JSON object.
  std::optional<nlohmann::json> get_local_cfg() const;

  // Starts a shell task that tries `remote_urls` in order and calls `on_success()` when one
  // gave a valid reply that is now stored, `on_failed()` when none did. A missing package name
  // is an error: it goes to the global error handler (logged and reported), no URL is tried,
  // and `on_failed()` is called so that the caller is never left waiting. Returns at once.
  void fetch_remote_cfg(std::function<void()> on_success, std::function<void()> on_failed) const;
  Task<bool> _fetch(std::vector<std::string> urls) const;
  Task<bool> _fetch_url(std::string url) const;

  // Whether `cfg` is a reply the launcher can use.
  static bool isValidReply(const nlohmann::json& cfg);
  static ConfigParam domain_to_config_param(const nlohmann::json& cfg);
};

}  // namespace lk
