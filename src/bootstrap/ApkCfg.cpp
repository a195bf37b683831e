#include "bootstrap/ApkCfg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/package_name.h"
#include "bootstrap/utils.h"
#include "platform/NumberCast.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

std::string withSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

std::string downloadDir() { return fileUtils().getWritablePath() + "download/"; }

// A key counts as present unless it is absent, null or false (0 and "" are present).
bool present(const nlohmann::json& cfg, const char* key) {
  auto it = cfg.find(key);
  return it != cfg.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

std::string textOf(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// Removes whatever is at `path`, a folder with its content included; a link goes, never
// what it points to.
void removeAnyKind(const std::string& path) {
  if (!fileUtils().removeFile(path)) fileUtils().removeDirectory(path);
}

// Only this process writes the configuration, and each write ends before the call returns, so
// every temporary file found here is an orphan of a crash. The writes make files only; a
// folder of that name is not theirs and stays.
void removeOrphans(const std::string& cfgPath) {
  const std::string dir = cfgPath.substr(0, cfgPath.rfind('/') + 1);
  const std::string prefix = cfgPath + ".tmp";
  for (const std::string& entry : fileUtils().listFiles(dir)) {
    if (entry.empty() || entry.back() == '/' || entry.rfind(prefix, 0) != 0) continue;
    logLine("ApkCfg: removing " + entry + ", left by an unfinished write");
    fileUtils().removeFile(entry);
  }
  // A folder, a pipe or a link to nothing at the file's own path.
  std::error_code ec;
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(cfgPath, ec));
  if (present && !std::filesystem::is_regular_file(cfgPath, ec)) {
    logLine("ApkCfg: removing " + cfgPath + ": not a file");
    removeAnyKind(cfgPath);
  }
}

enum class StoredRead { Ok, OpenFailed, ReadFailed };

// The whole text of the stored file. Opening and reading are told apart because the log says
// which of the two failed: a file that opens and then fails to read (a bad disk, a file that
// is not what it seems) is another fault than one that is not there for this process.
StoredRead readStoredText(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return StoredRead::OpenFailed;
  out.clear();
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return StoredRead::ReadFailed;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return StoredRead::Ok;
}

}  // namespace

ApkCfg::ApkCfg() {
  local_cfg_name = downloadDir() + "apk.cfg";
  auto config = buildConfig();
  std::string main;
  std::vector<std::string> backups;
  if (config && config->is_object()) {
    if (auto it = config->find("DomainUrl"); it != config->end() && it->is_string())
      main = it->get<std::string>();
    if (auto it = config->find("BackupNavUrls"); it != config->end()) {
      // A list in its order; an object's values in no fixed order.
      if (it->is_array() || it->is_object())
        for (const auto& v : *it)
          if (v.is_string()) backups.push_back(v.get<std::string>());
    }
  }
  remote_urls.push_back(withSlash(main));
  for (auto& b : backups) remote_urls.push_back(withSlash(b));
  if (!fileUtils().isDirectoryExist(downloadDir())) fileUtils().createDirectory(downloadDir());
  removeOrphans(local_cfg_name);
}

bool ApkCfg::has_local_cfg() const { return fileUtils().isFileExist(local_cfg_name); }

void ApkCfg::clear() const { removeAnyKind(local_cfg_name); }

std::optional<nlohmann::json> ApkCfg::get_local_cfg() const {
  if (!has_local_cfg()) return std::nullopt;
  std::string text;
  switch (readStoredText(local_cfg_name, text)) {
    case StoredRead::OpenFailed:
      logLine("open file failed:" + local_cfg_name);
      return std::nullopt;
    case StoredRead::ReadFailed:
      logLine("read file failed:" + local_cfg_name);
      return std::nullopt;
    case StoredRead::Ok:
      break;
  }
  auto doc = decodeJson(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

bool ApkCfg::isValidReply(const nlohmann::json& cfg) {
  return cfg.is_object() && present(cfg, "login_ip") && present(cfg, "port") &&
         present(cfg, "login_download_url") && present(cfg, "default_language");
}

void ApkCfg::fetch_remote_cfg(std::function<void()> on_success,
                              std::function<void()> on_failed) const {
  ApkCfg self = *this;
  utils::go([self, on_success, on_failed]() -> Task<> {
    bool ok = false;
    try {
      ok = co_await self._fetch(self.remote_urls);
    } catch (...) {
      // The missing package name: reported like any error of a shell task, and the caller
      // still hears that the fetch is over.
      auto e = describeCurrentException();
      Traceback(e.message, e.trace);
    }
    if (ok) {
      if (on_success) on_success();
    } else if (on_failed) {
      on_failed();
    }
  });
}

Task<bool> ApkCfg::_fetch(std::vector<std::string> urls) const {
  logLine(" ********* urls ********* ");
  for (const auto& u : urls) logLine(u);
  for (const auto& u : urls) {
    if (co_await _fetch_url(u)) {
      logLine("fetch apk cfg success");
      co_return true;
    }
  }
  logLine("fetch apk cfg failed");
  co_return false;
}

Task<bool> ApkCfg::_fetch_url(std::string url) const {
  auto package = GetPackageName();
  if (!package || package->empty()) Raise("GetPackageName() is empty: no PKG_NAME in BuildConfig");
  const std::string request = url + *package;

  struct Outcome {
    bool done = false;
    bool ok = false;
    std::string body;
  };
  auto outcome = std::make_shared<Outcome>();
  utils::req_http_data(
      request,
      [outcome](const std::string& body) {
        outcome->done = true;
        outcome->ok = true;
        outcome->body = body;
      },
      [outcome]() { outcome->done = true; });
  while (!outcome->done) co_await yield();

  if (!outcome->ok) {
    logLine("download failed:" + request);
    co_return false;
  }
  logLine("download success:" + loggableText(outcome->body));
  auto doc = decodeJson(outcome->body);
  if (!doc || !isValidReply(*doc)) {
    logLine("invalid data for apkcfg:" + loggableText(outcome->body));
    co_return false;
  }
  if (!fileUtils().writeStringToFile(outcome->body, local_cfg_name)) {
    logLine("open file failed:" + local_cfg_name);
    co_return false;
  }
  co_return true;
}

ConfigParam ApkCfg::domain_to_config_param(const nlohmann::json& cfg) {
  ConfigParam p;
  auto get = [&](const char* key) -> nlohmann::json {
    auto it = cfg.find(key);
    return it == cfg.end() ? nlohmann::json() : *it;
  };
  p.loginIp = textOf(get("login_ip"));
  p.port = get("port");
  p.AssetsUrl = textOf(get("login_download_url"));
  auto dl = get("default_language");
  if (dl.is_number_integer())
    p.default_Language = dl.get<int64_t>();
  else if (dl.is_number()) {
    // A position beyond every list (1e300, -1e19) means no default language, like 0.
    auto position = truncatedInRange<int64_t>(dl.get<double>());
    if (!position) print("ApkCfg: default_language out of range: ", dl.get<double>());
    p.default_Language = position.value_or(0);
  }
  p.desc = get("desc");
  p.Region = textOf(get("region"));
  auto lang = get("language");
  if (lang.is_string()) {
    // Split at every comma, without trimming; "" gives one empty code.
    std::string s = lang.get<std::string>();
    size_t start = 0;
    for (;;) {
      auto comma = s.find(',', start);
      p.Language.push_back(s.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  auto cls = get("class");
  p.IsGoogle = !cls.is_null() && textOf(cls) == "1";
  // The second Burmese variant counts as Burmese when it is the default language.
  if (p.default_Language >= 1 && static_cast<size_t>(p.default_Language) <= p.Language.size()) {
    auto& code = p.Language[static_cast<size_t>(p.default_Language - 1)];
    if (code == "mm2") code = "mm";
  }
  return p;
}

}  // namespace lk
