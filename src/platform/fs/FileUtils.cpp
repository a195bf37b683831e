/*
 * Finds resources by name along a list of search paths, and reads, writes, lists and removes
 * files. Readers resolve their name through fullPathForFilename, which remembers search-path hits
 * until the paths or the default root change; writing, renaming and removing take paths as given.
 * Both write calls end in writeFileAtomic, which fills a temporary file and renames it over the
 * target. Failures come back as false, an empty optional or an empty result. One shared instance
 * is made on first use.
 */
#include "platform/fs/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace lk {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries XDG_DATA_HOME, then HOME, then the temporary directory, skipping a variable that is unset,
// empty or not absolute. HOME=/home/u gives "/home/u/.local/share/launcher/". Nothing is created
// here.
std::string defaultWritablePath() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/launcher/";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.local/share/launcher/";
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  return (ec ? std::string("/tmp") : tmp.string()) + "/launcher/";
}

// Reads the whole file into `out`; false when it cannot be opened or read.
template <class Buffer>
bool readWhole(const std::string& path, Buffer& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Checks the opened descriptor, not the path, so the answer concerns the very file that is read.
  // A directory can be opened read-only, and this test refuses it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  // Only a reservation; the loop reads to the end of the file, whatever size was reported.
  out.reserve(static_cast<size_t>(st.st_size));
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before it read anything, so it is simply repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// searchPaths_ copies defaultRoot_, so the class has to declare defaultRoot_ first: members are
// initialised in declaration order.
FileUtils::FileUtils()
    : writablePath_(withSlash(defaultWritablePath())),
      defaultRoot_(withSlash(LK_ASSETS_DIR)),
      searchPaths_{defaultRoot_} {}

std::string FileUtils::withSlash(std::string path) {
  // An empty path stays empty and does not become the root directory.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  return path;
}

void FileUtils::setWritablePath(std::string path) { writablePath_ = withSlash(std::move(path)); }

void FileUtils::setDefaultResourceRootPath(std::string path) {
  defaultRoot_ = withSlash(std::move(path));
  // Relative search paths hang off this root, so remembered hits may no longer be right.
  purgeCachedEntries();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  searchPaths_.clear();
  for (const auto& p : paths) searchPaths_.push_back(withSlash(p));
  purgeCachedEntries();
}

void FileUtils::addSearchPath(std::string path, Where where) {
  path = withSlash(std::move(path));
  // Paths are tried in list order, so a front entry wins over the others for files of the same
  // name.
  if (where == Where::Front)
    searchPaths_.insert(searchPaths_.begin(), std::move(path));
  else
    searchPaths_.push_back(std::move(path));
  purgeCachedEntries();
}

void FileUtils::removeSearchPath(std::string path) {
  // Entries are stored with a trailing slash, so the argument needs one to match. Duplicates are
  // all removed.
  path = withSlash(std::move(path));
  std::erase(searchPaths_, path);
  purgeCachedEntries();
}

std::string FileUtils::resolveSearchPath(const std::string& searchPath) const {
  return isAbsolutePath(searchPath) ? searchPath : defaultRoot_ + searchPath;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) {
  if (filename.empty()) return {};
  if (isAbsolutePath(filename)) return isRegularFile(filename) ? filename : std::string();
  // A remembered hit is returned without looking at the disk. Misses are not remembered, so a file
  // created later is still found.
  if (auto it = cache_.find(filename); it != cache_.end()) return it->second;
  for (const auto& sp : searchPaths_) {
    // With the root "/app/" and the search path "img/", "a.png" becomes "/app/img/a.png".
    std::string candidate = resolveSearchPath(sp) + filename;
    if (isRegularFile(candidate)) {
      cache_.emplace(filename, candidate);
      return candidate;
    }
  }
  // The last resort is the working directory; this hit is not cached.
  if (isRegularFile(filename)) return filename;
  return {};
}

bool FileUtils::isFileExist(const std::string& filename) {
  return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) {
  if (dirPath.empty()) return false;
  if (isAbsolutePath(dirPath)) return isDirectory(dirPath);
  for (const auto& sp : searchPaths_)
    if (isDirectory(resolveSearchPath(sp) + dirPath)) return true;
  return isDirectory(dirPath);
}

// An empty file gives an empty string, while a missing or unreadable one gives nullopt.
std::optional<std::string> FileUtils::getStringFromFile(const std::string& filename) {
  std::string path = fullPathForFilename(filename);
  if (path.empty()) return std::nullopt;
  std::string out;
  if (!readWhole(path, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> FileUtils::getDataFromFile(const std::string& filename) {
  std::string path = fullPathForFilename(filename);
  if (path.empty()) return std::nullopt;
  std::vector<uint8_t> out;
  if (!readWhole(path, out)) return std::nullopt;
  return out;
}

std::optional<uint64_t> FileUtils::getFileSize(const std::string& filename) {
  std::string path = fullPathForFilename(filename);
  if (path.empty()) return std::nullopt;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool FileUtils::writeStringToFile(std::string_view data, const std::string& fullPath) {
  return writeFileAtomic(fullPath, data);
}

bool FileUtils::writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath) {
  return writeFileAtomic(fullPath,
                         std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool FileUtils::writeFileAtomic(const std::string& fullPath, std::string_view data) {
  if (fullPath.empty() || fullPath.back() == '/') return false;
  // The temporary file lies beside the target, so the rename stays on one file system and
  // replaces the target in one step.
  std::string tmp = fullPath + ".tmp-XXXXXX";
  // Fills in the X's with a unique name and creates the file, readable by its owner only, hence
  // the fchmod below. It fails when the target's directory does not exist.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  auto fail = [&]() {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  ::fchmod(fd, 0644);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    // write may take fewer bytes than offered: after 4 of 10, the next round starts at byte 4 with
    // 6 left.
    done += static_cast<size_t>(n);
  }
  // The data has to reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd) != 0) return fail();
  // Does not use fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), fullPath.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here leaves the new file in place anyway.
  int dirFd = ::open(parentOf(fullPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool FileUtils::createDirectory(const std::string& dirPath) {
  if (dirPath.empty()) return false;
  std::error_code ec;
  fs::create_directories(dirPath, ec);
  // The directory's presence decides, not the error code, so one that already existed counts as
  // success.
  return isDirectory(dirPath);
}

bool FileUtils::removeDirectory(const std::string& dirPath) {
  if (dirPath.empty()) return false;
  std::error_code ec;
  fs::remove_all(dirPath, ec);
  // symlink_status looks at a link itself, so a dangling link left at this path still counts as
  // present.
  return !fs::exists(fs::symlink_status(dirPath, ec));
}

bool FileUtils::removeFile(const std::string& fullPath) {
  if (fullPath.empty()) return false;
  if (::unlink(fullPath.c_str()) == 0) return true;
  // A file that was already gone counts as removed.
  return errno == ENOENT;
}

bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) {
  if (oldFullPath.empty() || newFullPath.empty()) return false;
  // rename replaces an existing file at the new path, and fails across file systems because it
  // does not copy.
  return ::rename(oldFullPath.c_str(), newFullPath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& dir, const std::string& oldName,
                           const std::string& newName) {
  std::string base = withSlash(dir);
  return renameFile(base + oldName, base + newName);
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) {
  std::vector<std::string> out;
  std::string base = withSlash(dirPath);
  std::error_code ec;
  // A directory that cannot be opened gives an empty list; an error midway ends the listing with
  // what was found so far.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::string path = base + it->path().filename().string();
    // The trailing slash lets callers tell directories from files without another stat.
    if (isDirectory(path)) path.push_back('/');
    out.push_back(std::move(path));
  }
  // Directory iteration has no fixed order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
std::unique_ptr<FileUtils> gFileUtils;
}

FileUtils& fileUtils() {
  if (!gFileUtils) gFileUtils = std::make_unique<FileUtils>();
  return *gFileUtils;
}

// Drops the search paths, cache and writable path set so far. References obtained earlier from
// fileUtils() dangle after this.
void resetFileUtils() { gFileUtils = std::make_unique<FileUtils>(); }

// Judges the text alone and does not look at the disk, so links are not considered. "a/../b" is
// refused, while "a..b" and "./a" pass, because only a whole ".." component counts.
bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // C file calls would stop at a NUL and see a shorter path than the one checked here.
  if (path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The last component sets end to the size, so start becomes size + 1 and the loop stops. For
  // "a/" the final round sees an empty component.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace lk
