/*
 * Serves files from the real file system and keeps roots, defaults and view sizes in process
 * memory, so those settings are lost at exit. The getters return what the matching setters stored
 * last; clearDefaults and resetView bring back the starting state, while the roots change only
 * through setRoots.
 */
#include "platform/PendingServices.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace lk::pending {
namespace {
std::string gWritable = "/tmp/lk-writable/", gRes = "/tmp/lk-res/";
// Text and booleans live apart, so one key can hold both without a clash.
std::map<std::string, std::string> gStr;
std::map<std::string, bool> gBool;
Size gFrame{1280, 720}, gWin{1280, 720};
}  // namespace

std::string writablePath() { return gWritable; }
std::string defaultResourceRoot() { return gRes; }
void setRoots(std::string w, std::string r) {
  gWritable = std::move(w);
  gRes = std::move(r);
}
std::vector<std::string> listFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list. Subdirectories are listed too, and the
  // sort is needed because iteration order is unspecified.
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}
std::optional<std::string> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Nothing means the file could not be opened; an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}
bool isDirectoryExist(const std::string& p) { return std::filesystem::is_directory(p); }
bool createDirectory(const std::string& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  // Judged by the error code, because create_directories returns false when the directory already
  // exists.
  return !ec;
}
std::string md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // High half first, so byte 0x0a gives "0a" and the 16 bytes give 32 characters.
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}
std::string getStringForKey(const std::string& k, const std::string& d) {
  auto it = gStr.find(k);
  return it == gStr.end() ? d : it->second;
}
void setStringForKey(const std::string& k, const std::string& v) { gStr[k] = v; }
bool getBoolForKey(const std::string& k, bool d) {
  auto it = gBool.find(k);
  return it == gBool.end() ? d : it->second;
}
void setBoolForKey(const std::string& k, bool v) { gBool[k] = v; }
void clearDefaults() {
  gStr.clear();
  gBool.clear();
}
Size frameSize() { return gFrame; }
void setFrameSize(Size s) { gFrame = s; }
Size winSize() { return gWin; }
void setDesignResolutionSize(Size s) { gWin = s; }
void resetView() { gFrame = gWin = Size{1280, 720}; }

}  // namespace lk::pending
