/*
 * Reads and stores whole files, and chains the shell's HTTP GET to a store. `write_file` fills a
 * temporary file first, so a write that fails midway does not touch the target. In `xhttp_request`
 * a failed request and a failed store end in the same callback.
 */
#include "bootstrap/utils_files.h"

#include "bootstrap/utils.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Log.h"

namespace lk::utils {

std::optional<std::string> read_file(const std::string& path) {
  auto text = fileUtils().getStringFromFile(path);
  if (!text) logLine("打开文件失败:" + path);
  return text;
}

std::string get_parent_dir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // The slash is kept: "a/b.txt" gives "a/", and "/x" gives "/".
  return path.substr(0, slash + 1);
}

bool write_file(const std::string& path, const std::string& data) {
  auto& fu = fileUtils();
  std::string dir = get_parent_dir(path);
  if (!dir.empty() && !fu.isDirectoryExist(dir)) fu.createDirectory(dir);
  // Placed beside the target, so the folder made above serves both names.
  const std::string tmp = path + ".tmp";
  if (!fu.writeStringToFile(data, tmp)) {
    logLine("创建文件失败:" + tmp);
    return false;
  }
  return fu.renameFile(tmp, path);
}

}  // namespace lk::utils

namespace lk {

void xhttp_request(const std::string& url, const std::string& path,
                   std::function<void()> on_success, std::function<void()> on_failed,
                   std::function<void(double)> /*on_rate*/, int /*retry_times*/) {
  utils::req_http_data(
      url,
      [path, on_success, on_failed](const std::string& body) {
        if (utils::write_file(path, body)) {
          if (on_success) on_success();
        } else if (on_failed) {
          on_failed();
        }
      },
      [on_failed]() {
        if (on_failed) on_failed();
      });
}

}  // namespace lk
