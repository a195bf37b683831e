#include "platform/assets/AssetFiles.h"

#include "platform/fs/Md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace lk::assets {

namespace fs = std::filesystem;

namespace {

std::mutex gFaultMutex;
std::function<bool(const std::string&)> gWriteFails;

// A write the test seam refuses fails as on a full disk, errno included.
bool writeRefused(const std::string& path) {
  std::lock_guard lock(gFaultMutex);
  if (!gWriteFails || !gWriteFails(path)) return false;
  errno = ENOSPC;
  return true;
}

// write may take fewer bytes than offered: if it takes 4 of 10, the loop goes on with the other 6.
// A call interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Keeps the errno of the first failure in `error` (when given) and gives false.
bool failedWith(int* error) {
  if (error) *error = errno;
  return false;
}

bool writeFile(const std::string& path, std::string_view data, bool sync, int* error = nullptr) {
  if (writeRefused(path)) return failedWith(error);
  fs::path p(path);
  if (p.has_parent_path() && !makeFolders(p.parent_path().string())) return failedWith(error);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return failedWith(error);
  bool ok = writeAll(fd, data);
  if (ok && sync) ok = ::fsync(fd) == 0;
  if (!ok) failedWith(error);
  // A full disk may show only when the data is written back, at the close.
  if (::close(fd) != 0 && ok) ok = failedWith(error);
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

void setWriteFailureForTesting(std::function<bool(const std::string&)> fails) {
  std::lock_guard lock(gFaultMutex);
  gWriteFails = std::move(fails);
}

// An empty file gives an empty string, so callers can tell it from a failed read.
std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool writeWholeFile(const std::string& path, std::string_view data, int* error) {
  return writeFile(path, data, false, error);
}

std::string describeWriteError(int error) {
  switch (error) {
    case 0:
      return "the cause is unknown";
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "the disk quota is used up";
    default:
      // Not strerror: this runs on worker threads too.
      return std::error_code(error, std::generic_category()).message();
  }
}

bool writeFileAtomically(const std::string& path, std::string_view data, int* error) {
  const std::string tmp = path + ".tmp";
  const bool refused = writeRefused(path);
  if (refused) failedWith(error);
  if (refused || !writeFile(tmp, data, true, error)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    failedWith(error);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

FileSink::~FileSink() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

bool FileSink::open(const std::string& path) {
  if (fd_ >= 0) return false;
  error_ = 0;
  if (writeRefused(path)) return failedWith(&error_);
  fs::path p(path);
  if (p.has_parent_path() && !makeFolders(p.parent_path().string())) return failedWith(&error_);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  path_ = path;
  ok_ = fd_ >= 0;
  if (!ok_) failedWith(&error_);
  return ok_;
}

bool FileSink::write(std::string_view data) {
  if (fd_ < 0 || !ok_) return false;
  ok_ = writeAll(fd_, data);
  if (!ok_) failedWith(&error_);
  return ok_;
}

bool FileSink::close() {
  if (fd_ < 0) return false;
  bool ok = ok_;
  if (::close(fd_) != 0 && ok) ok = failedWith(&error_);
  fd_ = -1;
  if (!ok) ::unlink(path_.c_str());
  return ok;
}

namespace {

// The background flusher: paths to fsync, in order, on one thread of its own.
struct Flusher {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  // Both counters only grow, and mu guards them together with the queue and the started flag.
  uint64_t queued = 0, flushed = 0;
  bool started = false;

  void add(std::string path) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(path));
    ++queued;
    if (!started) {
      started = true;
      // It lives as long as the process and holds nothing that needs releasing.
      std::thread([this] { run(); }).detach();
    }
    // The flusher thread and the callers of wait share this condition variable, so waking just one
    // could wake the wrong one.
    cv.notify_all();
  }
  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return !queue.empty(); });
      std::string path = std::move(queue.front());
      queue.pop_front();
      // The lock is released during the disk work so that add never waits for an fsync.
      lock.unlock();
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
      lock.lock();
      // Counted even when the file could not be opened, since otherwise wait would never return.
      ++flushed;
      cv.notify_all();
    }
  }
  void wait() {
    std::unique_lock lock(mu);
    // The target is fixed on entry: with 5 queued and 3 flushed, wait returns at 5 even if a sixth
    // path is added meanwhile.
    const uint64_t target = queued;
    cv.wait(lock, [&] { return flushed >= target; });
  }
};

Flusher& flusher() {
  static Flusher* f = new Flusher();  // never destroyed: its thread may outlive main
  return *f;
}

}  // namespace

bool writeFileAtomicallyFlushLater(const std::string& path, std::string_view data) {
  const std::string tmp = path + ".tmp";
  if (writeRefused(path) || !writeFile(tmp, data, false)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Queued only after the rename, because the flusher opens the file by its final name.
  flusher().add(path);
  return true;
}

void waitForBackgroundFlushes() { flusher().wait(); }

bool makeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // create_directories reports false for a folder that already exists, so the error code and the
  // resulting type decide instead.
  return !ec && fs::is_directory(path, ec);
}

bool removePath(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

bool movePath(const std::string& from, const std::string& to) {
  if (writeRefused(to)) return false;
  fs::path p(to);
  if (p.has_parent_path() && !makeFolders(p.parent_path().string())) return false;
  // rename works only within one file system, so both paths must lie on the same one.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a regular file gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checks the path one component at a time: for root "/d" and rel "a/b.txt" it looks at "/d/a",
// then "/d/a/b.txt". The root itself is not checked.
bool crossesSymlink(const std::string& root, std::string_view rel) {
  std::string cur = withSlash(root);
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    cur.append(rel.substr(start, end - start));
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0) return false;  // nothing further exists yet
    if (S_ISLNK(st.st_mode)) return true;
    cur.push_back('/');
    start = end + 1;
  }
  return false;
}

std::string md5OfBytes(std::string_view data) { return md5Hex(data); }

std::optional<std::string> md5OfFile(const std::string& path) {
  std::string d = ToScriptFileMD5(path);
  if (d.empty()) return std::nullopt;
  return d;
}

// "a//" becomes "a/" and "/" stays as it is; an empty path also becomes "/", the root folder.
std::string withSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace lk::assets
